#include "tools/card_record.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "reader/card_number_text.h"

namespace zelvik {

namespace {

// One field's value: a number (JSON gives it as a number, text pads it to
// the field's width) or text as it stands.
struct Value {
    bool is_number;
    int64_t number;
    std::string text;
};

Value Number(int64_t n) {
    return {true, n, ""};
}
Value Text(std::string text) {
    return {false, 0, std::move(text)};
}

std::string Padded(const std::string &digits, size_t width) {
    // The sizes are unsigned, so without the test a longer text would wrap the difference to a
    // huge count. "42" at width 5 becomes "00042"; a text already wide enough is returned whole,
    // not cut.
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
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

uint32_t Forward(const CardRecord &r) {
    return r.number;
}
uint32_t Reversed(const CardRecord &r) {
    return ReverseBytes(r.number);
}

// A number form of the number in one byte order.
template <uint32_t (*Order)(const CardRecord &)>
Value Decimal(const CardRecord &r) {
    return Text(Padded(UnsignedDecimal(Order(r)), 10));
}
template <uint32_t (*Order)(const CardRecord &)>
Value Hex(const CardRecord &r) {
    return Text(EightHexDigits(Order(r)));
}
template <uint32_t (*Order)(const CardRecord &), uint32_t (*View)(uint32_t)>
Value Part(const CardRecord &r) {
    return Number(View(Order(r)));
}
template <uint32_t (*Order)(const CardRecord &)>
Value Frame(const CardRecord &r) {
    return Text(FrameHex(Order(r)));
}

Value Uid(const CardRecord &r) {
    return Text(r.uid);
}
Value Port(const CardRecord &r) {
    return Number(r.port);
}
Value Reader(const CardRecord &r) {
    return Text(r.reader);
}
Value Time(const CardRecord &r) {
    return Text(r.time);
}

// One field of a record. A text line holds a field with a label and the
// fields after it without one; a JSON member holds a field, or (with
// `group`) the fields of the same group as one object.
struct Field {
    const char *name;  // the CSV column, the JSON member (or the group's member), --type's FIELD
    Value (*of)(const CardRecord &record);
    bool typed;          // a form of the number that --type takes
    const char *label;   // the text line's label; nullptr: on the line before
    const char *before;  // text: before the value on a line it shares
    const char *after;   // text: after it
    size_t width;        // text: a number padded to this many digits
    const char *group;   // JSON: the object that holds it as `member`
    const char *member;
    bool json_last;  // JSON: after the number's forms (the port, reader and time)
    bool one_line;   // text: control characters as \xNN
};

// The record's fields in CSV's order, which the text lines follow. The
// 34-bit views came after the first release's columns, so that a script
// that counts columns keeps its own.
const Field kFields[] = {
    {"uid", Uid, false, "UID:               ", "", "", 0, nullptr, nullptr, false, false},
    {"forward_decimal", Decimal<Forward>, true, "forward decimal:   ", "", "", 0, nullptr, nullptr,
     false, false},
    {"forward_hex", Hex<Forward>, true, "forward hex:       ", "", "", 0, nullptr, nullptr, false,
     false},
    {"reversed_decimal", Decimal<Reversed>, true, "reversed decimal:  ", "", "", 0, nullptr,
     nullptr, false, false},
    {"reversed_hex", Hex<Reversed>, true, "reversed hex:      ", "", "", 0, nullptr, nullptr, false,
     false},
    {"forward_wiegand_facility", Part<Forward, WiegandFacilityCode>, true,
     "forward Wiegand:   ", "", "", 3, "forward_wiegand", "facility", false, false},
    {"forward_wiegand_card", Part<Forward, WiegandCardNumber>, true, nullptr, " ", "", 5,
     "forward_wiegand", "card", false, false},
    {"reversed_wiegand_facility", Part<Reversed, WiegandFacilityCode>, true,
     "reversed Wiegand:  ", "", "", 3, "reversed_wiegand", "facility", false, false},
    {"reversed_wiegand_card", Part<Reversed, WiegandCardNumber>, true, nullptr, " ", "", 5,
     "reversed_wiegand", "card", false, false},
    {"port", Port, false, "port:              ", "", "", 0, nullptr, nullptr, true, false},
    {"reader", Reader, false, "reader:            ", "", "", 0, nullptr, nullptr, true, true},
    {"time", Time, false, "time:              ", "", "", 0, nullptr, nullptr, true, false},
    {"forward_wiegand34_facility", Part<Forward, Wiegand34FacilityCode>, true,
     "forward 34-bit:    ", "", "", 5, "forward_wiegand34", "facility", false, false},
    {"forward_wiegand34_card", Part<Forward, Wiegand34CardNumber>, true, nullptr, " ", "", 5,
     "forward_wiegand34", "card", false, false},
    {"forward_wiegand34_frame", Frame<Forward>, false, nullptr, " (frame ", ")", 0,
     "forward_wiegand34", "frame", false, false},
    {"reversed_wiegand34_facility", Part<Reversed, Wiegand34FacilityCode>, true,
     "reversed 34-bit:   ", "", "", 5, "reversed_wiegand34", "facility", false, false},
    {"reversed_wiegand34_card", Part<Reversed, Wiegand34CardNumber>, true, nullptr, " ", "", 5,
     "reversed_wiegand34", "card", false, false},
    {"reversed_wiegand34_frame", Frame<Reversed>, false, nullptr, " (frame ", ")", 0,
     "reversed_wiegand34", "frame", false, false},
};

std::string Plain(const Value &value) {
    return value.is_number ? std::to_string(value.number) : value.text;
}

std::string TextOf(const CardRecord &record) {
    std::string text;
    for (const Field &field : kFields) {
        const Value value = field.of(record);
        if (field.label != nullptr) {
            text += (text.empty() ? "" : "\n") + std::string(field.label);
        }
        const std::string shown = value.is_number  ? Padded(Plain(value), field.width)
                                  : field.one_line ? OneLine(value.text)
                                                   : value.text;
        text += field.before + shown + field.after;
    }
    return text + "\n";
}

std::string CsvOf(const CardRecord &record) {
    std::string line;
    for (const Field &field : kFields) {
        line += (line.empty() ? "" : ",") + CsvField(Plain(field.of(record)));
    }
    return line + "\n";
}

void AddJson(const Field &field, const CardRecord &record, nlohmann::ordered_json *json) {
    const Value value = field.of(record);
    nlohmann::ordered_json &to =
        field.group != nullptr ? (*json)[field.group][field.member] : (*json)[field.name];
    if (value.is_number) {
        to = value.number;
    } else {
        to = value.text;
    }
}

std::string JsonOf(const CardRecord &record) {
    // Numbers that keep leading zeros are strings, as the fields show them.
    nlohmann::ordered_json json;
    for (const bool last : {false, true}) {
        for (const Field &field : kFields) {
            if (field.json_last == last) {
                AddJson(field, record, &json);
            }
        }
    }
    // A name that is not UTF-8 keeps its other characters.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::vector<const char *> TypedNames() {
    std::vector<const char *> names;
    for (const Field &field : kFields) {
        if (field.typed) {
            names.push_back(field.name);
        }
    }
    return names;
}

}  // namespace

const std::vector<const char *> kNumberFields = TypedNames();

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

// A name on one text line: control characters as \xNN, and the C1 ones
// (U+0080 to U+009F, which some terminals obey as escapes) as \u00NN.
std::string OneLine(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            line += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            line += std::string("\\u00") + kHex[next >> 4] + kHex[next & 0xF];
            ++i;
        } else {
            line += text[i];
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

std::string RecordHeader(RecordFormat format) {
    if (format != RecordFormat::kCsv) {
        return "";
    }
    std::string header;
    for (const Field &field : kFields) {
        header += (header.empty() ? "" : ",") + std::string(field.name);
    }
    return header + "\n";
}

std::string FormatRecord(RecordFormat format, const CardRecord &record) {
    switch (format) {
        case RecordFormat::kText:
            return TextOf(record);
        case RecordFormat::kCsv:
            return CsvOf(record);
        case RecordFormat::kJson:
            return JsonOf(record);
    }
    return "";
}

bool NumberField(const std::string &name, uint32_t number, std::string *text) {
    CardRecord record;
    record.number = number;
    for (const Field &field : kFields) {
        if (field.typed && name == field.name) {
            *text = Plain(field.of(record));
            return true;
        }
    }
    return false;
}

}  // namespace zelvik
