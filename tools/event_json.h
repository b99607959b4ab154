// An event of the watch's stream as data: a card's record, and the JSON
// object that --events writes for every event (and that outputs which send
// events elsewhere send).
#ifndef ZELVIK_TOOLS_EVENT_JSON_H
#define ZELVIK_TOOLS_EVENT_JSON_H

#include <cstdint>
#include <string>

#include "preadcard/preadcard.h"
#include "tools/card_record.h"
#include "tools/reader_watch.h"

namespace zelvik {

// The record of a read that gave a number, at `port`, seen at `time`.
CardRecord RecordOf(const PreadcardCardInfo &info, int32_t port, const std::string &time);

// The JSON object of the event, on one line that ends in a newline: a card
// as its record with "event": "card" first; any other event with its
// reader, UID, reason and the reason's words where it has them.
std::string EventJson(const WatchEvent &event);

}  // namespace zelvik

#endif
