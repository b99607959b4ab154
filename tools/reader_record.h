// What preadcard-read prints for a reader (--list-readers) and for an event
// other than a card (--events): a reader as text, CSV or JSON lines; an
// event as one JSON object with its `event` member first.
#ifndef ZELVIK_TOOLS_READER_RECORD_H
#define ZELVIK_TOOLS_READER_RECORD_H

#include <cstdint>
#include <string>

#include "tools/card_record.h"

namespace zelvik {

struct ReaderRecord {
    std::string name;     // UTF-8, free text
    std::string setting;  // opens it alone
    int32_t backend = 0;  // PREADCARD_BACKEND_...
    int32_t state = 0;    // PREADCARD_STATE_...
};

// "pcsc", "nfc", "sim"; "none" for anything else.
const char *BackendName(int32_t backend);
// "empty", "card", "card-held", "unavailable", "gone", "unknown".
const char *StateName(int32_t state);

// The line before the first reader: CSV's header, "" otherwise.
std::string ReaderHeader(RecordFormat format);
// One reader, ending in a newline; text takes several labelled lines and an
// empty line after them.
std::string FormatReader(RecordFormat format, const ReaderRecord &reader);

// An event's JSON line. Members that are empty (or `reason` below 0) are
// left out; `words` goes with `reason`.
struct EventLine {
    const char *event = "";
    std::string reader;
    std::string uid;
    int32_t reason = -1;
    std::string words;
    std::string time;
};
std::string FormatEvent(const EventLine &line);

// A card's record as an event: the JSON record with "event": "card" first.
std::string FormatCardEvent(const CardRecord &record);

}  // namespace zelvik

#endif
