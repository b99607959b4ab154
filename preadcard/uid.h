// How a card's UID becomes its card number, the same on every backend.
#ifndef PREADCARD_UID_H
#define PREADCARD_UID_H

#include <cstddef>
#include <cstdint>

namespace preadcard {

// What a UID makes.
enum class UidVerdict {
    kNumber,       // a card number
    kWrongLength,  // not four bytes long
    kAllZero,      // 00000000, which would read as "no card placed"
    kRandom,       // a random ID (ISO/IEC 14443-3: four bytes, the first 08),
                   // new at every tap: a number that never comes back
};

// Only a four-byte UID that is neither all zero nor a random ID makes a
// card number, UID byte 0 its least significant byte. Writes the UID length
// whatever it is; writes the number only for kNumber: never a number that
// is not the card's.
UidVerdict CardNumberFromUid(const uint8_t *uid, size_t length, uint32_t *card_number,
                             uint32_t *uid_length);

// Why a UID made no number, for the debug lines ("" for kNumber).
const char *UidProblem(UidVerdict verdict);

}  // namespace preadcard

#endif
