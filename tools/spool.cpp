#include "tools/spool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/local_time.h"

namespace zelvik {

namespace {

constexpr size_t kIdDigits = 20;
const char kEventSuffix[] = ".json";
const char kPlaceSuffix[] = ".place";

std::string EventName(uint64_t id) {
    char name[32];
    std::snprintf(name, sizeof(name), "%020" PRIu64 "%s", id, kEventSuffix);
    return name;
}

// The id in an event file's name or a place file's text: 0 where it is
// none.
uint64_t IdOf(const std::string &digits) {
    if (digits.empty() || digits.size() > kIdDigits ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::strtoull(digits.c_str(), nullptr, 10);
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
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
    spool->Load();
    return spool;
}

// The events kept, and the last id given: the newest event's, or a
// place's where every event up to it left.
void Spool::Load() {
    std::error_code error;
    for (const auto &file : std::filesystem::directory_iterator(settings_.dir, error)) {
        const std::string name = file.path().filename().string();
        if (name.rfind(".tmp-", 0) == 0) {
            std::filesystem::remove(file.path(), error);  // a write that a crash cut short
        } else if (EndsWith(name, kEventSuffix)) {
            if (const uint64_t id = IdOf(name.substr(0, name.size() - sizeof(kEventSuffix) + 1))) {
                ids_.push_back(id);
            }
        } else if (EndsWith(name, kPlaceSuffix)) {
            last_ = std::max(last_, IdOf(Trimmed(ReadAll(file.path().string()))));
        }
    }
    std::sort(ids_.begin(), ids_.end());
    if (!ids_.empty()) {
        last_ = std::max(last_, ids_.back());
    }
}

int Spool::Join(const std::string &name, std::function<void()> wake) {
    std::lock_guard<Lock> hold(mutex_);
    const std::string path = settings_.dir + "/" + name + kPlaceSuffix;
    uint64_t place = 0;
    if (std::filesystem::exists(path)) {
        place = IdOf(Trimmed(ReadAll(path)));
    } else {
        place = ids_.empty() ? last_ : ids_.front() - 1;  // a new road: from what is kept
        std::string why;
        WriteDurably(settings_.dir, name + kPlaceSuffix, std::to_string(place) + "\n", &why);
    }
    consumers_.push_back({name, place, std::move(wake)});
    return static_cast<int>(consumers_.size()) - 1;
}

std::string Spool::Payload(const WatchEvent &event, uint64_t id) const {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(EventJson(event));
    json["desk"] = settings_.desk;
    json["id"] = id;
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool Spool::Add(const WatchEvent &event, std::string *why) {
    std::vector<std::function<void()>> wakes;
    {
        std::lock_guard<Lock> hold(mutex_);
        if (event.serial != 0 && event.serial == last_serial_) {
            return true;  // spooled for another road already
        }
        while (ids_.size() >= settings_.max) {
            DropOldest();
        }
        const uint64_t id = last_ + 1;
        if (!WriteDurably(settings_.dir, EventName(id), Payload(event, id), why)) {
            return false;
        }
        last_ = id;
        last_serial_ = event.serial;
        ids_.push_back(id);
        for (const Consumer &consumer : consumers_) {
            wakes.push_back(consumer.wake);
        }
    }
    for (const auto &wake : wakes) {
        wake();
    }
    return true;
}

bool Spool::Keep(const WatchEvent &event) {
    std::string why;
    const bool kept = Add(event, &why);
    std::lock_guard<Lock> hold(mutex_);
    if (kept) {
        problem_.clear();
    } else if (why != problem_) {
        Say("preadcard-read: the event could not be spooled: " + why);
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

bool Spool::Next(uint64_t after, SpoolEntry *entry) {
    std::lock_guard<Lock> hold(mutex_);
    if (after >= last_) {
        return false;
    }
    const auto first = std::upper_bound(ids_.begin(), ids_.end(), after);
    const uint64_t next = first == ids_.end() ? last_ + 1 : *first;
    if (next > after + 1) {
        // Dropped while the spool was full: one event stands for them all,
        // with the first lost id, so that the ids that follow go on from it.
        entry->id = after + 1;
        entry->through = next - 1;
        nlohmann::ordered_json json;
        json["event"] = "dropped";
        json["count"] = entry->through - entry->id + 1;
        json["desk"] = settings_.desk;
        json["id"] = entry->id;
        json["time"] = LocalIso8601(std::time(nullptr));
        entry->payload =
            json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return true;
    }
    entry->id = entry->through = next;
    entry->payload = Trimmed(ReadAll(settings_.dir + "/" + EventName(next)));
    return true;
}

void Spool::Delivered(int consumer, uint64_t through) {
    std::lock_guard<Lock> hold(mutex_);
    Consumer &road = consumers_.at(static_cast<size_t>(consumer));
    if (through <= road.place) {
        return;
    }
    std::string why;
    if (!WriteDurably(settings_.dir, road.name + kPlaceSuffix, std::to_string(through) + "\n",
                      &why)) {
        return;  // its events stay, and are delivered again: never lost
    }
    road.place = through;
    Trim();
}

// Removes the events that every road has passed.
void Spool::Trim() {
    uint64_t passed = UINT64_MAX;
    for (const Consumer &consumer : consumers_) {
        passed = std::min(passed, consumer.place);
    }
    std::error_code error;
    while (!ids_.empty() && ids_.front() <= passed) {
        std::filesystem::remove(settings_.dir + "/" + EventName(ids_.front()), error);
        ids_.pop_front();
    }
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
