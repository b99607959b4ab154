// The two text forms and the byte reversal of a card number.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "reader/card_number_text.h"

using zelvik::EightHexDigits;
using zelvik::ReverseBytes;
using zelvik::UnsignedDecimal;

TEST(CardNumberText, WorkedExamples) {
    struct Row {
        uint32_t number;
        const char *x_bin, *x_hex, *d_bin, *d_hex;
    };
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
    for (int shift = 0; shift < 32; ++shift) {
        numbers.push_back(1u << shift);
        numbers.push_back((1u << shift) - 1);
    }
    for (uint32_t p = 1; p <= 1000000000u; p *= 10) {
        numbers.push_back(p);
        numbers.push_back(p - 1);
    }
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
        const uint32_t by_bytes =
            ((n & 0xFF) << 24) | (((n >> 8) & 0xFF) << 16) | (((n >> 16) & 0xFF) << 8) | (n >> 24);
        ASSERT_EQ(ReverseBytes(n), by_bytes) << n;
        ASSERT_EQ(ReverseBytes(ReverseBytes(n)), n);
    }
}
