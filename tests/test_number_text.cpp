// The two text forms and the byte reversal of a card number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reader/card_number_text.h"

using zelvik::EightHexDigits;
using zelvik::ReverseBytes;
using zelvik::UnsignedDecimal;

// The x_ columns hold the decimal and hex of the number itself, the d_ columns the same two forms
// after ReverseBytes, so each row ties both functions to fixed text with no second calculation
// that could share a mistake.
TEST(CardNumberText, WorkedExamples) {
    struct Row {
        uint32_t number;
        const char *x_bin, *x_hex, *d_bin, *d_hex;
    };
    // The row for 1 shows that hex keeps its leading zeros while decimal has none. 0xFF reverses
    // to FF000000, which is 4278190080 and would come out negative if it were treated as signed.
    const Row rows[] = {
        {0x12345678, "305419896", "12345678", "2018915346", "78563412"},
        {0xA1B2C3D4, "2712847316", "A1B2C3D4", "3569595041", "D4C3B2A1"},
        {0x00000001, "1", "00000001", "16777216", "01000000"},
        {0x000000FF, "255", "000000FF", "4278190080", "FF000000"},
        {0x80000000, "2147483648", "80000000", "128", "00000080"},
        {0xFFFFFFFF, "4294967295", "FFFFFFFF", "4294967295", "FFFFFFFF"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.x_hex);
        EXPECT_EQ(UnsignedDecimal(row.number), row.x_bin);
        EXPECT_EQ(EightHexDigits(row.number), row.x_hex);
        EXPECT_EQ(UnsignedDecimal(ReverseBytes(row.number)), row.d_bin);
        EXPECT_EQ(EightHexDigits(ReverseBytes(row.number)), row.d_hex);
    }
}

// Against the C library's "%u" and "%08X": every byte pattern edge plus a
// seeded sweep of random numbers.
TEST(CardNumberText, AgreesWithPrintf) {
    std::vector<uint32_t> numbers = {0, 1, 9, 10, 99, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // The shift stops at 31 because shifting a 32-bit value by 32 is undefined. Shift 8 gives 256
    // and 255, either side of a byte boundary.
    for (int shift = 0; shift < 32; ++shift) {
        numbers.push_back(1u << shift);
        numbers.push_back((1u << shift) - 1);
    }
    // These are the places where the decimal length changes, such as 999 and 1000. After
    // 1000000000 the product wraps to 1410065408, still above the limit, so the loop ends.
    for (uint32_t p = 1; p <= 1000000000u; p *= 10) {
        numbers.push_back(p);
        numbers.push_back(p - 1);
    }
    // The fixed seed makes the sweep the same on every run, so a failing number comes up again.
    std::mt19937 random(20261215);
    for (int i = 0; i < 200000; ++i) {
        numbers.push_back(static_cast<uint32_t>(random()));
    }
    char expected[16];
    for (uint32_t n : numbers) {
        std::snprintf(expected, sizeof(expected), "%u", n);
        ASSERT_EQ(UnsignedDecimal(n), expected) << n;
        std::snprintf(expected, sizeof(expected), "%08X", n);
        ASSERT_EQ(EightHexDigits(n), expected) << n;
        // The expected value moves each byte separately: 0x12345678 becomes 0x78563412.
        const uint32_t by_bytes =
            ((n & 0xFF) << 24) | (((n >> 8) & 0xFF) << 16) | (((n >> 16) & 0xFF) << 8) | (n >> 24);
        ASSERT_EQ(ReverseBytes(n), by_bytes) << n;
        ASSERT_EQ(ReverseBytes(ReverseBytes(n)), n);
    }
}

// The README's worked examples of the forms that other systems print, each
// checked against the program's own text forms of the card that they name:
// the 10-digit decimal is a field's decimal with leading zeros, the hex a
// field's hex, and the 26-bit Wiegand view bits 16-23 and 0-15 of the
// field's number.
TEST(CardNumberText, ReadmeExamplesOfOtherSystemsForms) {
    std::ifstream file(ZELVIK_README);
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    // The matches point into readme, which therefore has to stay alive and unchanged while found
    // is used.
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(readme, found, std::regex("card with UID `(..) (..) (..) (..)`")));
    uint32_t number = 0;
    for (int byte = 0; byte < 4; ++byte) {  // UID byte 0 is the least significant
        // Group 0 is the whole match, so UID byte 0 is group 1. The bytes 04 A2 1B C3 give
        // 0xC31BA204.
        number |= static_cast<uint32_t>(std::stoul(found[byte + 1].str(), nullptr, 16))
                  << (8 * byte);
    }
    const uint32_t boxes[] = {number, ReverseBytes(number)};
    // Finds the table row whose cell is exactly the form's name and returns its backquoted values
    // from left to right, without the quotes.
    auto row = [&](const std::string &form) {
        const size_t at = readme.find("| " + form + " |");
        EXPECT_NE(at, std::string::npos) << form;
        const std::string line = readme.substr(at, readme.find('\n', at) - at);
        std::vector<std::string> values;
        const std::regex quoted("`([^`]*)`");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted);
             it != std::sregex_iterator(); ++it) {
            values.push_back((*it)[1]);
        }
        return values;
    };
    auto pad = [](const std::string &digits, size_t width) {
        // The min keeps the unsigned subtraction from wrapping when the digits are already wider
        // than asked; such text comes back unchanged.
        return std::string(width - std::min(width, digits.size()), '0') + digits;
    };

    const std::vector<std::string> decimal = row("decimal, 10 digits with leading zeros");
    const std::vector<std::string> hex = row("hex, 8 digits");
    const std::vector<std::string> wiegand = row("26-bit Wiegand, facility code and card number");
    // The counts are checked before indexing: one value per box for decimal and hex, two per box
    // for Wiegand.
    ASSERT_EQ(decimal.size(), 2u);
    ASSERT_EQ(hex.size(), 2u);
    ASSERT_EQ(wiegand.size(), 4u);
    for (int box = 0; box < 2; ++box) {
        SCOPED_TRACE(box == 0 ? "first box" : "second box");
        const uint32_t n = boxes[box];
        EXPECT_EQ(decimal[box], pad(UnsignedDecimal(n), 10));
        EXPECT_EQ(hex[box], EightHexDigits(n));
        const uint32_t facility = zelvik::WiegandFacilityCode(n);
        const uint32_t card = zelvik::WiegandCardNumber(n);
        // For 0xC31BA204 the facility is 0x1B and the card 0xA204, so the padded form is "027
        // 41476" and the other "27:41476".
        EXPECT_EQ(wiegand[2 * box],
                  pad(UnsignedDecimal(facility), 3) + " " + pad(UnsignedDecimal(card), 5));
        EXPECT_EQ(wiegand[2 * box + 1], UnsignedDecimal(facility) + ":" + UnsignedDecimal(card));
    }
}
