// What preadcard-read prints for one card: the UID bytes as read, the number
// in both byte orders as 10-digit decimal and eight hex digits, the 26-bit
// and 34-bit Wiegand views of each, the port value, the reader's name and the time; as
// text, CSV (RFC 4180) or JSON lines. The number's forms are the window's
// own (reader/card_number_text.h).
#ifndef ZELVIK_TOOLS_CARD_RECORD_H
#define ZELVIK_TOOLS_CARD_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

namespace zelvik {

enum class RecordFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseRecordFormat(const std::string &name, RecordFormat *format);

struct CardRecord {
    uint32_t number = 0;  // as ReadIdCard gives it
    int32_t port = 0;     // the open's port value
    std::string uid;      // "04 A2 1B C3"
    std::string reader;   // UTF-8, free text
    std::string time;     // ISO 8601 with the offset
};

// The line that goes before the first record: CSV's header, "" otherwise.
std::string RecordHeader(RecordFormat format);

// One card, ending in a newline; text takes several labelled lines.
std::string FormatRecord(RecordFormat format, const CardRecord &record);

// A CSV field as RFC 4180 asks: in quotes, with its quotes doubled, where
// it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text);

// A name on one text line, safe for a terminal: control characters as
// \xNN, the C1 controls as \u00NN.
std::string OneLine(const std::string &text);

// The forms of the number that can be typed, by their CSV and JSON names
// (the Wiegand views by their CSV names): the record's own table of fields
// decides them, as it decides the CSV columns, the text lines and the JSON
// members.
extern const std::vector<const char *> kNumberFields;

// The named form of `number` as its CSV field holds it; false for a name
// that is not one of kNumberFields.
bool NumberField(const std::string &name, uint32_t number, std::string *text);

}  // namespace zelvik

#endif
