/*
 * Turns a UID's bytes into a card number, or into the verdict for the first rule it breaks:
 * length, then all zero, then random ID.
 */
#include "uid.h"

namespace preadcard {

// The first byte of a random ID (ISO/IEC 14443-3, UID0 = 08h).
constexpr uint8_t kRandomIdTag = 0x08;

UidVerdict CardNumberFromUid(const uint8_t *uid, size_t length, uint32_t *card_number,
                             uint32_t *uid_length) {
    *uid_length = static_cast<uint32_t>(length);
    // Has to come first, as the code below reads uid[0] to uid[3].
    if (length != 4) {
        return UidVerdict::kWrongLength;
    }
    // Bytes 78 56 34 12 give 0x12345678. The casts keep the shift by 24 out of signed int.
    const uint32_t number = static_cast<uint32_t>(uid[0]) | (static_cast<uint32_t>(uid[1]) << 8) |
                            (static_cast<uint32_t>(uid[2]) << 16) |
                            (static_cast<uint32_t>(uid[3]) << 24);
    if (number == 0) {
        return UidVerdict::kAllZero;
    }
    if (uid[0] == kRandomIdTag) {
        return UidVerdict::kRandom;
    }
    *card_number = number;
    return UidVerdict::kNumber;
}

const char *UidProblem(UidVerdict verdict) {
    switch (verdict) {
        case UidVerdict::kNumber:
            return "";
        case UidVerdict::kWrongLength:
            return "not 4 bytes";
        case UidVerdict::kAllZero:
            return "all zero";
        case UidVerdict::kRandom:
            return "a random ID (first byte 08), new at every tap";
    }
    // Reached only by a value outside the enum.
    return "";
}

}  // namespace preadcard
