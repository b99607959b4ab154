#include "tools/spool.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/local_time.h"

namespace zelvik {

namespace {

constexpr size_t kIdDigits = 20;
constexpr size_t kMostEventBytes = 1 << 20;  // far above any event's
const char kEventSuffix[] = ".json";
const char kPlaceSuffix[] = ".place";
const char kStreamFile[] = "stream";

using Json = nlohmann::ordered_json;

std::string EventName(uint64_t id) {
    char name[32];
    std::snprintf(name, sizeof(name), "%020" PRIu64 "%s", id, kEventSuffix);
    return name;
}

// A place as kept: always 20 digits and a newline, so that it is written
// over itself, in place.
std::string PlaceText(uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof(text), "%020" PRIu64 "\n", id);
    return text;
}

// The id in an event file's name or a place file's text: false where it
// is none (not digits, too many, or past 2^64 - 1).
bool IdOf(const std::string &digits, uint64_t *id) {
    if (digits.empty() || digits.size() > kIdDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    *id = std::strtoull(digits.c_str(), nullptr, 10);
    return errno != ERANGE;
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A place file's id; false where the file is damaged.
bool ReadPlace(const std::string &path, uint64_t *id) {
    std::string text, why;
    return ReadRegularFile(path, 64, &text, &why) && IdOf(Trimmed(text), id);
}

bool IsStream(const std::string &text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string NewStream() {
    std::random_device random;
    std::string text;
    static const char kHex[] = "0123456789abcdef";
    while (text.size() < 32) {
        const unsigned bits = random();
        for (int shift = 0; shift < 32 && text.size() < 32; shift += 4) {
            text += kHex[(bits >> shift) & 15];
        }
    }
    return text;
}

std::string Dump(const Json &json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Spool::Spool(const SpoolSettings &settings, std::unique_ptr<DirectoryLock> lock)
    : settings_(settings), lock_(std::move(lock)) {}

std::shared_ptr<Spool> Spool::Open(const SpoolSettings &settings, std::string *why) {
    if (!MakePrivateDirectory(settings.dir, why)) {
        return nullptr;
    }
    std::unique_ptr<DirectoryLock> lock = LockDirectory(settings.dir, why);
    if (!lock) {
        return nullptr;
    }
    std::shared_ptr<Spool> spool(new Spool(settings, std::move(lock)));
    if (!spool->Load(why)) {
        return nullptr;
    }
    return spool;
}

// The events kept, the places, and the last id given: the newest event's,
// or a place's where every event up to it left. Then the stream: the one
// kept, where the ids can go on in it.
bool Spool::Load(std::string *why) {
    std::error_code error;
    std::vector<std::string> damaged;
    for (const auto &file : std::filesystem::directory_iterator(settings_.dir, error)) {
        const std::string name = file.path().filename().string();
        uint64_t id = 0;
        if (name.rfind(".tmp-", 0) == 0) {
            std::filesystem::remove(file.path(), error);  // a write that a crash cut short
        } else if (EndsWith(name, kEventSuffix)) {
            if (IdOf(name.substr(0, name.size() - sizeof(kEventSuffix) + 1), &id) && id != 0) {
                ids_.push_back(id);
            }
        } else if (EndsWith(name, kPlaceSuffix)) {
            const std::string road = name.substr(0, name.size() - sizeof(kPlaceSuffix) + 1);
            if (ReadPlace(file.path().string(), &id)) {
                places_[road] = id;
                last_ = std::max(last_, id);
            } else {
                damaged.push_back(name);
            }
        }
    }
    std::sort(ids_.begin(), ids_.end());
    if (!ids_.empty()) {
        last_ = std::max(last_, ids_.back());
    }
    std::string kept, unread;
    const bool had_stream = ReadRegularFile(settings_.dir + "/" + kStreamFile, 64, &kept, &unread);
    kept = Trimmed(kept);
    for (const std::string &name : damaged) {
        Say("preadcard-read: the spool's " + settings_.dir + "/" + name +
            " is damaged: its road sends again all that the spool holds");
    }
    if (had_stream && IsStream(kept) && (damaged.empty() || !ids_.empty())) {
        stream_ = kept;  // the newest event's file, where a place is lost, gives the last id
        return true;
    }
    if (had_stream && !IsStream(kept)) {
        return BeginStream("its stream file is damaged", why);
    }
    if (!damaged.empty() && ids_.empty()) {
        return BeginStream("a place is damaged and no event is kept to go on from", why);
    }
    // A new spool, one emptied (nothing to go on from), or one of a release
    // before streams (the ids go on from its places).
    return BeginStream("", why);
}

// A stream of its own from now on, said where the spool held one before.
bool Spool::BeginStream(const std::string &why_new, std::string *why) {
    stream_ = NewStream();
    if (!WriteDurably(settings_.dir, kStreamFile, stream_ + "\n", why)) {
        return false;
    }
    if (!why_new.empty()) {
        Say("preadcard-read: the spool " + settings_.dir + " cannot go on with its ids (" +
            why_new + "): a new stream begins, " + stream_);
    }
    return true;
}

int Spool::Join(const std::string &name, std::function<void()> wake) {
    std::lock_guard<Lock> hold(mutex_);
    const auto read = places_.find(name);
    // A new road, or one whose place is damaged: from what is kept.
    const uint64_t place = read != places_.end() ? read->second
                           : ids_.empty()        ? last_
                                                 : ids_.front() - 1;
    consumers_.push_back({name, place, place, std::move(wake)});
    std::string why;
    if (read == places_.end() ||
        !OverwriteInPlace(settings_.dir, name + kPlaceSuffix, PlaceText(place), &why)) {
        // Made at its full width now, so that each later write is in place.
        WriteDurably(settings_.dir, name + kPlaceSuffix, PlaceText(place), &why);
    }
    return static_cast<int>(consumers_.size()) - 1;
}

std::string Spool::Payload(const WatchEvent &event, uint64_t id) const {
    Json json = Json::parse(EventJson(event));
    json["desk"] = settings_.desk;
    json["stream"] = stream_;
    json["id"] = id;
    return Dump(json);
}

bool Spool::Add(const WatchEvent &event, std::string *why) {
    std::vector<std::function<void()>> wakes;
    bool kept = false;
    {
        std::lock_guard<Lock> hold(mutex_);
        if (event.serial != 0 && event.serial == last_serial_) {
            *why = problem_;
            return last_kept_;  // spooled for another road already
        }
        while (ids_.size() >= settings_.max) {
            DropOldest();
        }
        const uint64_t id = last_ + 1;
        kept = WriteDurably(settings_.dir, EventName(id), Payload(event, id), why);
        // Given all the same where it could not be written: a "dropped"
        // event stands for it, and the ids after it go on.
        last_ = id;
        last_serial_ = event.serial;
        last_kept_ = kept;
        if (kept) {
            ids_.push_back(id);
        } else {
            FirstTime(id);
        }
        for (const Consumer &consumer : consumers_) {
            wakes.push_back(consumer.wake);
        }
    }
    for (const auto &wake : wakes) {
        wake();
    }
    return kept;
}

bool Spool::Keep(const WatchEvent &event) {
    std::string why;
    const bool kept = Add(event, &why);
    std::lock_guard<Lock> hold(mutex_);
    if (kept) {
        problem_.clear();
    } else if (why != problem_) {
        Say("preadcard-read: the event could not be spooled: " + why +
            "; it is counted in a \"dropped\" event");
        problem_ = why;
    }
    return kept;
}

void Spool::DropOldest() {
    if (!full_said_) {
        Say("preadcard-read: the spool " + settings_.dir + " is full (" +
            std::to_string(settings_.max) +
            " events): the oldest are dropped until the events are delivered");
        full_said_ = true;
    }
    std::error_code error;
    std::filesystem::remove(settings_.dir + "/" + EventName(ids_.front()), error);
    ids_.pop_front();
}

// The time of the entry made for `id` on: now the first time, the same after.
const std::string &Spool::FirstTime(uint64_t id) {
    auto found = times_.find(id);
    if (found == times_.end()) {
        found = times_.emplace(id, LocalIso8601(std::time(nullptr))).first;
    }
    return found->second;
}

std::string Spool::Dropped(uint64_t first, uint64_t last, const char *reason) {
    Json json;
    json["event"] = "dropped";
    json["count"] = last - first + 1;
    if (reason != nullptr) {
        json["reason"] = reason;
    }
    json["desk"] = settings_.desk;
    json["stream"] = stream_;
    json["id"] = first;
    json["time"] = FirstTime(first);
    return Dump(json);
}

bool Spool::Next(uint64_t after, SpoolEntry *entry) {
    std::lock_guard<Lock> hold(mutex_);
    if (after >= last_) {
        return false;
    }
    const auto first = std::upper_bound(ids_.begin(), ids_.end(), after);
    const uint64_t next = first == ids_.end() ? last_ + 1 : *first;
    if (next > after + 1) {
        // Dropped (the spool full, or not written): one event stands for
        // them all, with the first lost id, so that the ids that follow go
        // on from it.
        entry->id = after + 1;
        entry->through = next - 1;
        entry->payload = Dropped(entry->id, entry->through, nullptr);
        return true;
    }
    entry->id = entry->through = next;
    const std::string name = EventName(next);
    std::string bytes, why = "not one JSON object of this id";
    if (ReadRegularFile(settings_.dir + "/" + name, kMostEventBytes, &bytes, &why)) {
        const Json json = Json::parse(bytes, nullptr, false);
        if (json.is_object() && json.contains("id") && json["id"] == next) {
            entry->payload = Trimmed(bytes);
            return true;
        }
        why = "not one JSON object of this id";
    }
    // Never sent as it is: a half file, flipped bytes, a folder, a link.
    if (damaged_said_.insert(name).second) {
        Say("preadcard-read: the spool's " + settings_.dir + "/" + name + " is damaged (" + why +
            "): a \"dropped\" event stands for it");
    }
    entry->payload = Dropped(next, next, "damaged");
    return true;
}

bool Spool::Delivered(int consumer, uint64_t through) {
    std::lock_guard<Lock> hold(mutex_);
    const size_t index = static_cast<size_t>(consumer);
    Consumer &road = consumers_.at(index);
    if (through <= road.place) {
        return true;
    }
    road.place = through;
    std::string why;
    if (!KeepPlace(index, &why)) {
        if (why != place_problem_) {
            Say("preadcard-read: the spool's place of " + road.name + " could not be kept (" + why +
                "): its events stay in the spool, and may be sent again after a restart");
            place_problem_ = why;
        }
        return false;
    }
    place_problem_.clear();
    Trim();
    return true;
}

bool Spool::SetAside(const SpoolEntry &entry, const std::string &road, const std::string &answer,
                     std::string *path, std::string *why) {
    std::lock_guard<Lock> hold(mutex_);
    const std::string dir = settings_.dir + "/refused";
    if (!MakePrivateDirectory(dir, why)) {
        return false;
    }
    Json aside;
    aside["road"] = road;
    aside["answer"] = answer;
    aside["event"] = Json::parse(entry.payload, nullptr, false);
    const std::string name = road + "-" + EventName(entry.id);
    *path = dir + "/" + name;
    return WriteDurably(dir, name, Dump(aside) + "\n", why);
}

// The consumer's place on disk: written over itself, which needs no new
// room; made whole where it is missing or short.
bool Spool::KeepPlace(size_t consumer, std::string *why) {
    Consumer &road = consumers_[consumer];
    const std::string name = road.name + kPlaceSuffix;
    const std::string text = PlaceText(road.place);
    if (!OverwriteInPlace(settings_.dir, name, text, why) &&
        !WriteDurably(settings_.dir, name, text, why)) {
        return false;
    }
    road.kept = road.place;
    return true;
}

// Removes the events that every road has kept its place past.
void Spool::Trim() {
    uint64_t passed = UINT64_MAX;
    for (const Consumer &consumer : consumers_) {
        passed = std::min(passed, consumer.kept);
    }
    std::error_code error;
    while (!ids_.empty() && ids_.front() <= passed) {
        std::filesystem::remove(settings_.dir + "/" + EventName(ids_.front()), error);
        ids_.pop_front();
    }
    times_.erase(times_.begin(), times_.upper_bound(passed));
    if (ids_.size() < settings_.max) {
        full_said_ = false;
    }
}

uint64_t Spool::Place(int consumer) {
    std::lock_guard<Lock> hold(mutex_);
    return consumers_.at(static_cast<size_t>(consumer)).place;
}

size_t Spool::Size() {
    std::lock_guard<Lock> hold(mutex_);
    return ids_.size();
}

std::string Spool::Stream() {
    std::lock_guard<Lock> hold(mutex_);
    return stream_;
}

std::string DefaultSpoolDir() {
    if (const char *state = std::getenv("STATE_DIRECTORY"); state && *state) {
        const std::string first(state, std::strcspn(state, ":"));  // the unit's first
        return first + "/spool";
    }
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return std::string(state) + "/preadcard/spool";
    }
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/preadcard/spool";
}

std::shared_ptr<Spool> SharedSpool(const SpoolSettings &settings, std::string *why) {
    static std::weak_ptr<Spool> shared;
    if (std::shared_ptr<Spool> spool = shared.lock()) {
        return spool;
    }
    std::shared_ptr<Spool> spool = Spool::Open(settings, why);
    shared = spool;
    return spool;
}

}  // namespace zelvik
