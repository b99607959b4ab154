// Hex text to bytes, for the virtual card and the virtual PN532's scripts.
#ifndef ZELVIK_TESTS_HEX_H
#define ZELVIK_TESTS_HEX_H

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

// "04 A2 1B C3" or "04A21BC3": two digits a byte, spaces ignored. False for
// an odd number of digits or anything that is not a hex digit.
inline bool ParseHex(const std::string &text, std::vector<uint8_t> *out) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t value = 0;
        const char *end = digits.data() + i + 2;
        const auto result = std::from_chars(digits.data() + i, end, value, 16);
        if (result.ec != std::errc() || result.ptr != end) {
            return false;
        }
        bytes.push_back(value);
    }
    *out = std::move(bytes);
    return true;
}

#endif
