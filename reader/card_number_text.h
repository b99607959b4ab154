// The two text forms in which the window shows a card number, and the
// byte-reversed number shown in the second box.
#ifndef ZELVIK_READER_CARD_NUMBER_TEXT_H
#define ZELVIK_READER_CARD_NUMBER_TEXT_H

#include <cstdint>
#include <string>

namespace zelvik {

// Byte k of the number (k = 0 least significant) becomes byte 3 - k.
constexpr uint32_t ReverseBytes(uint32_t n) {
    return (n >> 24) | ((n >> 8) & 0x0000FF00u) | ((n << 8) & 0x00FF0000u) | (n << 24);
}

// Base 10, no sign, no leading zeros: "0" to "4294967295".
std::string UnsignedDecimal(uint32_t n);

// Exactly eight digits 0-9 and A-F, zero-padded, no prefix: "00000001".
std::string EightHexDigits(uint32_t n);

// The 26-bit Wiegand view of a number, as access-control systems print
// it: the low 24 bits, the facility code bits 16 to 23 and the card number
// bits 0 to 15.
constexpr uint32_t WiegandFacilityCode(uint32_t n) {
    return (n >> 16) & 0xFFu;
}
constexpr uint32_t WiegandCardNumber(uint32_t n) {
    return n & 0xFFFFu;
}

// The 34-bit Wiegand view, for controllers that take the whole 32-bit
// number: the facility code is the upper 16 bits, the card number the
// lower 16. On the wire the 32 bits go between two parity bits: first an
// even parity over the upper 16, last an odd parity over the lower 16.
constexpr uint32_t Wiegand34FacilityCode(uint32_t n) {
    return n >> 16;
}
constexpr uint32_t Wiegand34CardNumber(uint32_t n) {
    return n & 0xFFFFu;
}
constexpr uint32_t OnesIn16(uint32_t n) {
    return n == 0 ? 0 : (n & 1u) + OnesIn16(n >> 1);
}
// The 34 bits as sent, the first bit sent the most significant.
constexpr uint64_t Wiegand34Frame(uint32_t n) {
    const uint64_t even = OnesIn16(n >> 16) & 1u;
    const uint64_t odd = (OnesIn16(n & 0xFFFFu) & 1u) ^ 1u;
    return even << 33 | static_cast<uint64_t>(n) << 1 | odd;
}

}  // namespace zelvik

#endif
