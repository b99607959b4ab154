/*
 * Formats a 32-bit number by taking off its lowest digit first, in decimal or fixed-width hex.
 */
#include "card_number_text.h"

namespace zelvik {

std::string UnsignedDecimal(uint32_t n) {
    // Ten digits hold 4294967295, the largest value.
    char digits[10];
    int len = 0;
    // Runs at least once, so 0 gives "0".
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    std::string text(static_cast<size_t>(len), '0');
    for (int i = 0; i < len; ++i) {
        text[static_cast<size_t>(i)] = digits[len - 1 - i];
    }
    return text;
}

std::string EightHexDigits(uint32_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<size_t>(i)] = kDigits[n & 0xFu];
        n >>= 4;
    }
    return text;
}

}  // namespace zelvik
