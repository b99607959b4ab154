#include "card_record.h"

#include <string>

#include "reader/card_number_text.h"

namespace zelvik {

namespace {

std::string Padded(const std::string &digits, size_t width) {
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The UID bytes in the order that the card sends them (UID byte 0, the
// number's least significant byte, first), as nfc-list prints them.
std::string UidBytes(uint32_t number) {
    const std::string hex = EightHexDigits(ReverseBytes(number));
    return hex.substr(0, 2) + " " + hex.substr(2, 2) + " " + hex.substr(4, 2) + " " +
           hex.substr(6, 2);
}

std::string Wiegand(uint32_t n) {
    return Padded(UnsignedDecimal(WiegandFacilityCode(n)), 3) + " " +
           Padded(UnsignedDecimal(WiegandCardNumber(n)), 5);
}

}  // namespace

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
    return "uid,forward_decimal,forward_hex,reversed_decimal,reversed_hex,"
           "forward_wiegand_facility,forward_wiegand_card,reversed_wiegand_facility,"
           "reversed_wiegand_card,port\n";
}

std::string FormatRecord(RecordFormat format, uint32_t number, int32_t port) {
    const uint32_t reversed = ReverseBytes(number);
    const std::string uid = UidBytes(number);
    const std::string forward_decimal = Padded(UnsignedDecimal(number), 10);
    const std::string reversed_decimal = Padded(UnsignedDecimal(reversed), 10);
    switch (format) {
        case RecordFormat::kText:
            return "UID:               " + uid + "\n" + "forward decimal:   " + forward_decimal +
                   "\n" + "forward hex:       " + EightHexDigits(number) + "\n" +
                   "reversed decimal:  " + reversed_decimal + "\n" +
                   "reversed hex:      " + EightHexDigits(reversed) + "\n" +
                   "forward Wiegand:   " + Wiegand(number) + "\n" +
                   "reversed Wiegand:  " + Wiegand(reversed) + "\n" +
                   "port:              " + std::to_string(port) + "\n";
        case RecordFormat::kCsv:
            return uid + "," + forward_decimal + "," + EightHexDigits(number) + "," +
                   reversed_decimal + "," + EightHexDigits(reversed) + "," +
                   UnsignedDecimal(WiegandFacilityCode(number)) + "," +
                   UnsignedDecimal(WiegandCardNumber(number)) + "," +
                   UnsignedDecimal(WiegandFacilityCode(reversed)) + "," +
                   UnsignedDecimal(WiegandCardNumber(reversed)) + "," + std::to_string(port) + "\n";
        case RecordFormat::kJson:
            // Numbers that keep leading zeros are strings, as the fields show them.
            return "{\"uid\":\"" + uid + "\",\"forward_decimal\":\"" + forward_decimal +
                   "\",\"forward_hex\":\"" + EightHexDigits(number) + "\",\"reversed_decimal\":\"" +
                   reversed_decimal + "\",\"reversed_hex\":\"" + EightHexDigits(reversed) +
                   "\",\"forward_wiegand\":{\"facility\":" +
                   UnsignedDecimal(WiegandFacilityCode(number)) +
                   ",\"card\":" + UnsignedDecimal(WiegandCardNumber(number)) +
                   "},\"reversed_wiegand\":{\"facility\":" +
                   UnsignedDecimal(WiegandFacilityCode(reversed)) +
                   ",\"card\":" + UnsignedDecimal(WiegandCardNumber(reversed)) +
                   "},\"port\":" + std::to_string(port) + "}\n";
    }
    return "";
}

}  // namespace zelvik
