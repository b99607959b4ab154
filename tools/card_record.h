// What preadcard-read prints for one card: the UID bytes as read, the number
// in both byte orders as 10-digit decimal and eight hex digits, the 26-bit
// Wiegand view of each, and the port value; as text, CSV or JSON lines. The
// number's forms are the window's own (reader/card_number_text.h).
#ifndef ZELVIK_TOOLS_CARD_RECORD_H
#define ZELVIK_TOOLS_CARD_RECORD_H

#include <cstdint>
#include <string>

namespace zelvik {

enum class RecordFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseRecordFormat(const std::string &name, RecordFormat *format);

// The line that goes before the first record: CSV's header, "" otherwise.
std::string RecordHeader(RecordFormat format);

// One card (its number as ReadIdCard gives it, and the port value), ending
// in a newline; text takes several labelled lines.
std::string FormatRecord(RecordFormat format, uint32_t number, int32_t port);

}  // namespace zelvik

#endif
