// What preadcard-read --watch and --wait make of each look at the readers:
// the readers that came and went, the PC/SC service gone and back, and
// each reader's card laid down, refused, failing or lifted, each said once.
// A card is printed again only after it was lifted from its reader; a card
// on another reader is that reader's own.
#ifndef ZELVIK_TOOLS_READER_WATCH_H
#define ZELVIK_TOOLS_READER_WATCH_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "preadcard/preadcard.h"

namespace zelvik {

// One reader at one look: its list entry, and its read where it was read.
struct ReaderLook {
    std::string setting;
    std::string name;
    int32_t state = PREADCARD_STATE_UNKNOWN;
    int32_t port = 0;  // the port value that this reader alone gives
    bool read = false;
    PreadcardCardInfo info{};
};

// One look at every reader that the handle covers.
struct Look {
    bool listed = true;
    int32_t reason = PREADCARD_REASON_NONE;  // why the readers could not be listed
    std::vector<ReaderLook> readers;
};

// Whether the reader's state asks for a read: a card lies there (perhaps
// held by another program, which the read then says), or the state is not
// told (a libnfc device).
bool WorthReading(int32_t state);

struct WatchEvent {
    enum Kind {
        kCard,
        kRemoved,
        kRefused,
        kFailed,
        kReaderAdded,
        kReaderRemoved,
        kServiceLost,
        kServiceBack
    };
    Kind kind;
    std::string reader;  // its name; "" for the service's events
    std::string uid;     // kRemoved, kRefused: "04 A2 1B C3"
    int32_t reason = PREADCARD_REASON_NONE;
    PreadcardCardInfo info{};  // kCard, kRefused, kFailed: the read
    int32_t port = 0;          // kCard: its reader's port value
    std::string time;          // when the watch saw it: ISO 8601 (the caller's to set)
    uint64_t serial = 0;       // its place in the stream, from 1 (the caller's to set)
};

// The event's name in --events' JSON lines ("card", "reader-added", ...).
const char *EventName(WatchEvent::Kind kind);

class ReaderWatch {
  public:
    // The events since the look before; the first look's readers are
    // taken as they are, with no reader-added.
    std::vector<WatchEvent> Next(const Look &look);

  private:
    struct Reader {
        std::string name;
        std::string shown;    // the card said (number or refusal), until lifted
        std::string uid;      // its UID
        std::string problem;  // the failure said last, until a read goes well
    };
    void Read(const ReaderLook &look, Reader *reader, std::vector<WatchEvent> *events);
    // The card said on the reader was lifted (said once, if one was said).
    void Lifted(const std::string &name, Reader *reader, std::vector<WatchEvent> *events);
    // A read that failed, or a refusal that is the card said answering
    // badly: said once until it changes.
    void Problem(const ReaderLook &look, bool bad_answer, Reader *reader,
                 std::vector<WatchEvent> *events);

    bool first_ = true;
    bool service_lost_ = false;
    std::string problem_;  // the last listing failure said, other than the service's
    std::map<std::string, Reader> readers_;  // by setting
};

// The line for a read that gave no number (refused or failed), as standard
// error says it.
std::string ProblemMessage(const PreadcardCardInfo &info);

}  // namespace zelvik

#endif
