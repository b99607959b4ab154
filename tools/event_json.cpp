/*
 * Turns a watch event into one JSON line by two paths: a card goes through RecordOf to the card
 * formatter, and the other kinds fill an EventLine.
 */
#include "tools/event_json.h"

#include "tools/read_words.h"
#include "tools/reader_record.h"

namespace zelvik {

CardRecord RecordOf(const PreadcardCardInfo &info, int32_t port, const std::string &time) {
    CardRecord record;
    record.number = info.card_number;
    record.port = port;
    record.uid = UidText(info.uid, info.uid_length);
    record.reader = info.reader;
    record.time = time;
    return record;
}

std::string EventJson(const WatchEvent &event) {
    if (event.kind == WatchEvent::kCard) {
        return FormatCardEvent(RecordOf(event.info, event.port, event.time));
    }
    EventLine line;
    line.event = EventName(event.kind);
    line.reader = event.reader;
    line.uid = event.uid;
    // Only these two kinds carry a reason; the rest leave EventLine's reason and words at their
    // defaults.
    if (event.kind == WatchEvent::kRefused || event.kind == WatchEvent::kFailed) {
        line.reason = event.reason;
        line.words = ReasonWords(event.reason, event.info.status_word);
    }
    line.time = event.time;
    return FormatEvent(line);
}

}  // namespace zelvik
