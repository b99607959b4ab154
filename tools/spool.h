// The spool: every event that goes to the site (the broker, an HTTP
// server) is kept on disk, synced, before it is offered, and leaves only
// when every road that takes it has delivered it. Each road (a consumer)
// keeps its own place in it, so that one road's outage holds up no other.
//
// In the folder: one file per event, named by its id (20 digits, ".json",
// its payload as sent); one file per consumer, NAME.place, with the id of
// the last event it delivered (20 digits, overwritten in place, so that a
// full disk cannot stop a road); and "stream", the spool's stream: 32 hex
// digits drawn when the spool is made. Ids go up by one per event and are
// never given twice in one stream: after a restart the next is one more
// than any file's. Where that cannot be known (the folder emptied, the
// stream or the last place damaged), a new stream begins, so that a
// consumer that keeps (desk, stream, id) never takes a new event for one
// it has seen.
#ifndef ZELVIK_TOOLS_SPOOL_H
#define ZELVIK_TOOLS_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/durable_file.h"
#include "tools/reader_watch.h"
#include "tools/spool_settings.h"
#include "tools/threads.h"

namespace zelvik {

// One payload to deliver: an event, or the events dropped before it.
struct SpoolEntry {
    uint64_t id = 0;       // its id, the "id" member of its payload
    uint64_t through = 0;  // the last id that it stands for (a dropped run's last)
    std::string payload;   // the JSON object, on one line, with no newline
};

class Spool {
  public:
    // The spool in settings.dir, held by this process alone; nullptr, with
    // why, where it cannot be made, is not safe (spool_settings.h), or
    // another process holds it.
    static std::shared_ptr<Spool> Open(const SpoolSettings &settings, std::string *why);

    // The consumer `name` joins: its place is read (or, for a new one or
    // one whose place is damaged, set before the oldest event kept).
    // `wake` is called after each event added. Returns its number for the
    // calls below.
    int Join(const std::string &name, std::function<void()> wake);

    // Spools the event of the stream, synced, once: a second call with
    // the same serial does nothing more and gives the first's answer.
    // False, with why, where it could not be written: its id is then
    // given all the same, and a "dropped" event stands for it.
    bool Add(const WatchEvent &event, std::string *why);

    // Add, for the roads' Take: a failure is said on standard error once
    // until it changes or a write goes well (one line for every road).
    bool Keep(const WatchEvent &event);

    // The first entry after id `after` (a consumer's place, or the last id
    // it sent): false when there is none yet. Where events after `after`
    // were dropped (the spool full, or not written), the entry is a
    // "dropped" event that stands for them; where an event's file is
    // damaged, one with "reason": "damaged".
    bool Next(uint64_t after, SpoolEntry *entry);

    // The consumer delivered every id up to `through`: its place moves on,
    // is kept, synced, and the events that every consumer has kept a place
    // past leave. False where the place could not be kept (said once): the
    // road goes on, and its events stay until it can.
    bool Delivered(int consumer, uint64_t through);

    // Keeps `entry` aside, for good, in the folder's refused/ (its id and
    // the road's name, `answer` beside the payload): what a server refused
    // and will refuse again. The path, or false with why.
    bool SetAside(const SpoolEntry &entry, const std::string &road, const std::string &answer,
                  std::string *path, std::string *why);

    // The consumer's place: the last id it delivered.
    uint64_t Place(int consumer);

    // How many events are kept.
    size_t Size();

    // The spool's stream, 32 lowercase hex digits.
    std::string Stream();

  private:
    Spool(const SpoolSettings &settings, std::unique_ptr<DirectoryLock> lock);
    bool Load(std::string *why);
    bool BeginStream(const std::string &why_new, std::string *why);
    std::string Payload(const WatchEvent &event, uint64_t id) const;
    std::string Dropped(uint64_t first, uint64_t last, const char *reason);
    const std::string &FirstTime(uint64_t id);
    void DropOldest();
    bool KeepPlace(size_t consumer, std::string *why);
    void Trim();

    const SpoolSettings settings_;
    const std::unique_ptr<DirectoryLock> lock_;
    Lock mutex_;
    std::string stream_;
    std::deque<uint64_t> ids_;  // the events kept, oldest first
    uint64_t last_ = 0;         // the last id given
    uint64_t last_serial_ = 0;  // the watch's last event spooled
    bool last_kept_ = false;    // and whether it was written
    bool full_said_ = false;
    std::string problem_;                     // Keep's failure said last
    std::string place_problem_;               // Delivered's, likewise
    std::set<std::string> damaged_said_;      // event files said damaged
    std::map<std::string, uint64_t> places_;  // read at Load, by road (damaged: absent)
    // The time of each entry made here rather than read (the dropped), by
    // its first id: the same when it is sent again.
    std::map<uint64_t, std::string> times_;
    struct Consumer {
        std::string name;
        uint64_t place;  // delivered through
        uint64_t kept;   // and kept on disk through
        std::function<void()> wake;
    };
    std::vector<Consumer> consumers_;
};

// The default folder: $STATE_DIRECTORY/spool under systemd's service,
// else $XDG_STATE_HOME/preadcard/spool, else ~/.local/state/preadcard/spool.
std::string DefaultSpoolDir();

// The spool that --publish and --post share in this process: opened by the
// first that asks, with the settings it gives.
std::shared_ptr<Spool> SharedSpool(const SpoolSettings &settings, std::string *why);

}  // namespace zelvik

#endif
