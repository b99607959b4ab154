#include "tools/reader_watch.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/card_record.h"
#include "tools/read_words.h"

namespace zelvik {

namespace {

const char kMore[] = " (PREADCARD_DEBUG=1 tells more)";

// What was said of a card on a reader: its number, or its refusal.
std::string Shown(const PreadcardCardInfo &info) {
    // The key covers outcome, number, reason, status word and UID, so a change in any of them
    // counts as something new to say. The longest prefix is 11 + 8 + 11 + 8 characters and four
    // colons, 42 in all, which fits with its ending null.
    char key[64];
    std::snprintf(key, sizeof(key), "%d:%08X:%d:%04X:", static_cast<int>(info.outcome),
                  static_cast<unsigned>(info.card_number), static_cast<int>(info.reason),
                  static_cast<unsigned>(info.status_word));
    return key + UidText(info.uid, info.uid_length);
}

WatchEvent Event(WatchEvent::Kind kind, const std::string &reader) {
    WatchEvent event;
    event.kind = kind;
    event.reader = reader;
    return event;
}

}  // namespace

bool WorthReading(int32_t state) {
    return state == PREADCARD_STATE_CARD || state == PREADCARD_STATE_CARD_HELD ||
           state == PREADCARD_STATE_UNKNOWN;
}

const char *EventName(WatchEvent::Kind kind) {
    switch (kind) {
        case WatchEvent::kCard:
            return "card";
        case WatchEvent::kRemoved:
            return "removed";
        case WatchEvent::kRefused:
            return "refused";
        case WatchEvent::kFailed:
            return "failed";
        case WatchEvent::kReaderAdded:
            return "reader-added";
        case WatchEvent::kReaderRemoved:
            return "reader-removed";
        case WatchEvent::kServiceLost:
            return "service-lost";
        case WatchEvent::kServiceBack:
            return "service-back";
    }
    return "";
}

std::string ProblemMessage(const PreadcardCardInfo &info) {
    const std::string reader =
        info.reader[0] != '\0' ? "reader \"" + OneLine(info.reader) + "\": " : "";
    if (info.outcome == PREADCARD_OUTCOME_REFUSED) {
        const std::string uid =
            info.uid_length > 0 ? " " + UidText(info.uid, info.uid_length) : std::string();
        return "preadcard-read: " + reader + "card" + uid +
               " not read: " + ReasonWords(info.reason, info.status_word) + kMore;
    }
    return "preadcard-read: " + reader +
           "the read failed: " + ReasonWords(info.reason, info.status_word) + kMore;
}

void ReaderWatch::Lifted(const std::string &name, Reader *reader, std::vector<WatchEvent> *events) {
    if (!reader->shown.empty()) {
        WatchEvent removed = Event(WatchEvent::kRemoved, name);
        removed.uid = reader->uid;
        events->push_back(removed);
    }
    reader->shown.clear();
}

void ReaderWatch::Read(const ReaderLook &look, Reader *reader, std::vector<WatchEvent> *events) {
    const PreadcardCardInfo &info = look.info;
    if (look.state == PREADCARD_STATE_EMPTY ||
        (look.read && info.outcome == PREADCARD_OUTCOME_NO_CARD)) {
        Lifted(look.name, reader, events);
        reader->problem.clear();
        return;
    }
    if (!look.read) {
        return;  // unavailable, or gone since the list: the next list tells
    }
    // A refusal without a UID of its own (a status word), or with the UID
    // of the card said, is that card answering badly, not another card.
    const std::string uid = UidText(info.uid, info.uid_length);
    const std::string shown = Shown(info);
    if (info.outcome != PREADCARD_OUTCOME_FAILED && shown == reader->shown) {
        reader->problem.clear();
        return;  // still lying there
    }
    const bool bad_answer =
        info.outcome == PREADCARD_OUTCOME_REFUSED &&
        (info.uid_length == 0 || (!reader->shown.empty() && uid == reader->uid));
    if (info.outcome == PREADCARD_OUTCOME_FAILED || bad_answer) {
        Problem(look, bad_answer, reader, events);
        return;
    }
    reader->problem.clear();
    Lifted(look.name, reader, events);  // another card in its place between two looks
    reader->shown = shown;
    reader->uid = uid;
    WatchEvent event =
        Event(info.outcome == PREADCARD_OUTCOME_NUMBER ? WatchEvent::kCard : WatchEvent::kRefused,
              look.name);
    event.uid = reader->uid;
    event.reason = info.reason;
    event.info = info;
    event.port = look.port;
    events->push_back(event);
}

void ReaderWatch::Problem(const ReaderLook &look, bool bad_answer, Reader *reader,
                          std::vector<WatchEvent> *events) {
    // A failure changes nothing else: the card said may still lie there and
    // answer well again (a reader's hiccup). A reader gone since the list is
    // the next list's to tell; the service's loss is the caller's.
    const PreadcardCardInfo &info = look.info;
    const std::string problem = Shown(info);
    if (info.reason != PREADCARD_REASON_READER_GONE &&
        info.reason != PREADCARD_REASON_SERVICE_GONE && problem != reader->problem) {
        WatchEvent event =
            Event(bad_answer ? WatchEvent::kRefused : WatchEvent::kFailed, look.name);
        event.uid = UidText(info.uid, info.uid_length);
        event.reason = info.reason;
        event.info = info;
        events->push_back(event);
    }
    reader->problem = problem;
}

std::vector<WatchEvent> ReaderWatch::Next(const Look &look) {
    std::vector<WatchEvent> events;
    // Shared by a failed listing and a failed read; the flag makes one event of a loss, however
    // many readers or looks report it.
    const auto lost = [this, &events] {
        if (!service_lost_) {
            events.push_back(Event(WatchEvent::kServiceLost, ""));
        }
        service_lost_ = true;
    };
    // Without a list nothing is known of the readers, so readers_ stays as it is: a card that lies
    // there through an outage is not said again. first_ stays too, so the first look that succeeds
    // is the one that sets the starting readers.
    if (!look.listed) {
        if (look.reason == PREADCARD_REASON_SERVICE_GONE) {
            lost();
        } else if (std::to_string(look.reason) != problem_) {
            problem_ = std::to_string(look.reason);
            WatchEvent failed = Event(WatchEvent::kFailed, "");
            failed.reason = look.reason;
            // No read took place, so outcome and reason are filled in by hand for ProblemMessage,
            // which goes by info and not by the event's own reason.
            failed.info.outcome = PREADCARD_OUTCOME_FAILED;
            failed.info.reason = look.reason;
            events.push_back(failed);
        }
        return events;
    }
    problem_.clear();
    if (service_lost_) {
        events.push_back(Event(WatchEvent::kServiceBack, ""));
        service_lost_ = false;
    }
    // Readers unplugged, then readers plugged in, in the list's order.
    for (auto it = readers_.begin(); it != readers_.end();) {
        const bool listed =
            std::any_of(look.readers.begin(), look.readers.end(),
                        [&it](const ReaderLook &r) { return r.setting == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        // The name comes from the stored entry, as the look no longer has this reader. A card
        // shown on it gets no removed event of its own, and is said anew if the reader returns.
        events.push_back(Event(WatchEvent::kReaderRemoved, it->second.name));
        it = readers_.erase(it);
    }
    for (const ReaderLook &reader : look.readers) {
        auto found = readers_.find(reader.setting);
        if (found == readers_.end()) {
            if (!first_) {
                events.push_back(Event(WatchEvent::kReaderAdded, reader.name));
            }
            found = readers_.emplace(reader.setting, Reader{reader.name, "", "", ""}).first;
        }
        // Runs for a newly added reader as well, so its card is told in the same look, after
        // reader-added.
        Read(reader, &found->second, &events);
        // Read makes no event for this reason, so it is told here. The loop goes on with the other
        // readers, and the next successful listing says the service is back.
        if (reader.read && reader.info.outcome == PREADCARD_OUTCOME_FAILED &&
            reader.info.reason == PREADCARD_REASON_SERVICE_GONE) {
            lost();  // gone between the list and the read
        }
    }
    first_ = false;
    return events;
}

}  // namespace zelvik
