/*
 * Turns one card reading into a text block, a CSV row or a JSON line, and hands out single number
 * fields by name. Each number field is worked out twice with the same helpers, once from the
 * number as read and once from its ReverseBytes value. ParseRecordFormat picks the format,
 * RecordHeader gives the line that goes before the rows, and FormatRecord writes each record. The
 * column order in RecordHeader and the CSV case must stay the same, as must the order of
 * kNumberFields and the values in NumberField.
 */
#include "tools/card_record.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "reader/card_number_text.h"

namespace zelvik {

namespace {

std::string Padded(const std::string &digits, size_t width) {
    // The sizes are unsigned, so without the test a longer text would wrap the difference to a
    // huge count. "42" at width 5 becomes "00042"; a text already wide enough is returned whole,
    // not cut.
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Facility 7 and card 42 read "007 00042". Only the text format uses this padded pair; CSV and
// JSON give the two numbers separately and without leading zeros.
std::string Wiegand(uint32_t n) {
    return Padded(UnsignedDecimal(WiegandFacilityCode(n)), 3) + " " +
           Padded(UnsignedDecimal(WiegandCardNumber(n)), 5);
}

// Both parts are padded to five digits here, so facility 7 and card 42 read "00007 00042".
std::string Wiegand34(uint32_t n) {
    return Padded(UnsignedDecimal(Wiegand34FacilityCode(n)), 5) + " " +
           Padded(UnsignedDecimal(Wiegand34CardNumber(n)), 5);
}

// The 34-bit frame in nine hex digits (the first holds the first parity bit
// and the number's top bit).
std::string FrameHex(uint32_t n) {
    char text[16];
    // Eight hex digits hold 32 bits and the ninth the remaining two, so the largest 34-bit frame
    // is 3FFFFFFFF. The cast makes the argument match %llX, whatever integer type the frame has.
    std::snprintf(text, sizeof(text), "%09llX", static_cast<unsigned long long>(Wiegand34Frame(n)));
    return text;
}

}  // namespace

// A CSV field as RFC 4180 asks: in quotes, with its quotes doubled, where
// it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text) {
    // Plain fields go out without quotes. A field such as 5" reader becomes "5"" reader": the
    // inner quote is doubled and the whole is wrapped.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// A name on one text line: control characters as \xNN.
std::string OneLine(const std::string &text) {
    std::string line;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test below 0x20 and
        // index kHex out of range. As unsigned values they fall through to the else branch, so
        // UTF-8 letters stay as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            // The high four bits give the first digit and the low four the second, so a line feed
            // becomes \x0A.
            line += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
    return line;
}

// Names match in lower case only. An unknown name returns false and leaves *format as it was.
bool ParseRecordFormat(const std::string &name, RecordFormat *format) {
    if (name == "text") {
        *format = RecordFormat::kText;
    } else if (name == "csv") {
        *format = RecordFormat::kCsv;
    } else if (name == "json") {
        *format = RecordFormat::kJson;
    } else {
        return false;
    }
    return true;
}

// Text and JSON label their own fields, so they get an empty header that a caller can write
// without a special case. A new column belongs at the end, here and in FormatRecord's CSV case
// alike.
std::string RecordHeader(RecordFormat format) {
    if (format != RecordFormat::kCsv) {
        return "";
    }
    return "uid,forward_decimal,forward_hex,reversed_decimal,reversed_hex,"
           "forward_wiegand_facility,forward_wiegand_card,reversed_wiegand_facility,"
           "reversed_wiegand_card,port,reader,time,"
           // Added after the first release's columns, so that a script that
           // counts columns keeps its own.
           "forward_wiegand34_facility,forward_wiegand34_card,forward_wiegand34_frame,"
           "reversed_wiegand34_facility,reversed_wiegand34_card,reversed_wiegand34_frame\n";
}

std::string FormatRecord(RecordFormat format, const CardRecord &record) {
    const uint32_t number = record.number;
    const uint32_t reversed = ReverseBytes(number);
    // Ten digits fit the largest 32-bit number, 4294967295, so the decimal fields have a fixed
    // width: 305419896 is written 0305419896.
    const std::string forward_decimal = Padded(UnsignedDecimal(number), 10);
    const std::string reversed_decimal = Padded(UnsignedDecimal(reversed), 10);
    switch (format) {
        // The reader's name goes through OneLine because a line break in it would split the
        // record's line in two.
        case RecordFormat::kText:
            return "UID:               " + record.uid + "\n" +
                   "forward decimal:   " + forward_decimal + "\n" +
                   "forward hex:       " + EightHexDigits(number) + "\n" +
                   "reversed decimal:  " + reversed_decimal + "\n" +
                   "reversed hex:      " + EightHexDigits(reversed) + "\n" +
                   "forward Wiegand:   " + Wiegand(number) + "\n" +
                   "reversed Wiegand:  " + Wiegand(reversed) + "\n" +
                   "port:              " + std::to_string(record.port) + "\n" +
                   "reader:            " + OneLine(record.reader) + "\n" +
                   "time:              " + record.time + "\n" +
                   "forward 34-bit:    " + Wiegand34(number) + " (frame " + FrameHex(number) +
                   ")\n" + "reversed 34-bit:   " + Wiegand34(reversed) + " (frame " +
                   FrameHex(reversed) + ")\n";
        // The uid and the reader's name are quoted where needed. The time is written as it stands,
        // so it must hold no comma, quote or line break.
        case RecordFormat::kCsv:
            return CsvField(record.uid) + "," + forward_decimal + "," + EightHexDigits(number) +
                   "," + reversed_decimal + "," + EightHexDigits(reversed) + "," +
                   UnsignedDecimal(WiegandFacilityCode(number)) + "," +
                   UnsignedDecimal(WiegandCardNumber(number)) + "," +
                   UnsignedDecimal(WiegandFacilityCode(reversed)) + "," +
                   UnsignedDecimal(WiegandCardNumber(reversed)) + "," +
                   std::to_string(record.port) + "," + CsvField(record.reader) + "," + record.time +
                   "," + UnsignedDecimal(Wiegand34FacilityCode(number)) + "," +
                   UnsignedDecimal(Wiegand34CardNumber(number)) + "," + FrameHex(number) + "," +
                   UnsignedDecimal(Wiegand34FacilityCode(reversed)) + "," +
                   UnsignedDecimal(Wiegand34CardNumber(reversed)) + "," + FrameHex(reversed) + "\n";
        // ordered_json keeps the keys in the order they are added; the plain json type would sort
        // them. The dump has no indentation and escapes line breaks inside strings, so each record
        // takes exactly one line.
        case RecordFormat::kJson: {
            // Numbers that keep leading zeros are strings, as the fields show them.
            nlohmann::ordered_json json;
            json["uid"] = record.uid;
            json["forward_decimal"] = forward_decimal;
            json["forward_hex"] = EightHexDigits(number);
            json["reversed_decimal"] = reversed_decimal;
            json["reversed_hex"] = EightHexDigits(reversed);
            // A braced list of pairs that each start with a string becomes a JSON object. Facility
            // and card go in as numbers, the frame further down as a string.
            json["forward_wiegand"] = {{"facility", WiegandFacilityCode(number)},
                                       {"card", WiegandCardNumber(number)}};
            json["reversed_wiegand"] = {{"facility", WiegandFacilityCode(reversed)},
                                        {"card", WiegandCardNumber(reversed)}};
            json["forward_wiegand34"] = {{"facility", Wiegand34FacilityCode(number)},
                                         {"card", Wiegand34CardNumber(number)},
                                         {"frame", FrameHex(number)}};
            json["reversed_wiegand34"] = {{"facility", Wiegand34FacilityCode(reversed)},
                                          {"card", Wiegand34CardNumber(reversed)},
                                          {"frame", FrameHex(reversed)}};
            json["port"] = record.port;
            json["reader"] = record.reader;
            json["time"] = record.time;
            // A name that is not UTF-8 keeps its other characters.
            return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        }
    }
    // Reached only when format holds none of the three values above.
    return "";
}

// The position of a name here is its index into the values of NumberField, so both lists change
// together, along with kNumberFieldCount. Too many names fail to compile, but too few leave null
// pointers at the end, which the search must not compare with a string. The names are also those
// of the CSV header.
const char *const kNumberFields[kNumberFieldCount] = {"forward_decimal",
                                                      "forward_hex",
                                                      "reversed_decimal",
                                                      "reversed_hex",
                                                      "forward_wiegand_facility",
                                                      "forward_wiegand_card",
                                                      "reversed_wiegand_facility",
                                                      "reversed_wiegand_card",
                                                      "forward_wiegand34_facility",
                                                      "forward_wiegand34_card",
                                                      "reversed_wiegand34_facility",
                                                      "reversed_wiegand34_card"};

// Works out all twelve texts first and then picks one by position: "forward_hex" is at index 1, so
// values[1] is returned. Each text is written as in the CSV row, with padded decimals and unpadded
// facility and card numbers.
bool NumberField(const std::string &name, uint32_t number, std::string *text) {
    const uint32_t reversed = ReverseBytes(number);
    const std::string values[kNumberFieldCount] = {Padded(UnsignedDecimal(number), 10),
                                                   EightHexDigits(number),
                                                   Padded(UnsignedDecimal(reversed), 10),
                                                   EightHexDigits(reversed),
                                                   UnsignedDecimal(WiegandFacilityCode(number)),
                                                   UnsignedDecimal(WiegandCardNumber(number)),
                                                   UnsignedDecimal(WiegandFacilityCode(reversed)),
                                                   UnsignedDecimal(WiegandCardNumber(reversed)),
                                                   UnsignedDecimal(Wiegand34FacilityCode(number)),
                                                   UnsignedDecimal(Wiegand34CardNumber(number)),
                                                   UnsignedDecimal(Wiegand34FacilityCode(reversed)),
                                                   UnsignedDecimal(Wiegand34CardNumber(reversed))};
    const auto found = std::find(std::begin(kNumberFields), std::end(kNumberFields), name);
    if (found == std::end(kNumberFields)) {
        // An unknown name leaves *text untouched.
        return false;
    }
    *text = values[found - std::begin(kNumberFields)];
    return true;
}

}  // namespace zelvik
