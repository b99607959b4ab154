// How a card's UID becomes its card number, the same on every backend.
#ifndef PREADCARD_UID_H
#define PREADCARD_UID_H

#include <cstddef>
#include <cstdint>

namespace preadcard {

// Only a four-byte UID makes a card number, UID byte 0 its least significant
// byte. Writes the UID length whatever it is; on success writes the number.
// Fails for any other length, and for the UID 00000000, which would read as
// "no card placed": never a number that is not the card's.
bool CardNumberFromUid(const uint8_t *uid, size_t length, uint32_t *card_number,
                       uint32_t *uid_length);

}  // namespace preadcard

#endif
