// What a card says through a PC/SC reader: the kind of card that its ATR
// shows, and the card number in its answer to GET DATA. Both come from a
// stranger's card, byte for byte.
#ifndef PREADCARD_CARD_ANSWER_H
#define PREADCARD_CARD_ANSWER_H

#include <cstddef>
#include <cstdint>

#include "uid.h"

namespace preadcard {

// The PC/SC form of a contactless card's ATR (PC/SC part 3): 3B 8n 80 01,
// for storage cards such as MIFARE Classic and for ISO/IEC 14443-4 cards
// alike. A security key, a TPM's virtual card or a badge in a contact slot
// has another.
bool IsContactlessAtr(const uint8_t *atr, size_t length);

// An answer to GET DATA (FF CA 00 00 00): the UID, then the status word.
struct GetDataAnswer {
    bool status_ok = false;  // it ends in 90 00
    UidVerdict verdict = UidVerdict::kWrongLength;
    uint32_t number = 0;      // when verdict is kNumber
    uint32_t uid_length = 0;  // the bytes before 90 00, when status_ok
};

// Only the answer's own bytes count: a card number only from exactly four
// UID bytes followed by 90 00 (see CardNumberFromUid).
GetDataAnswer ParseGetDataAnswer(const uint8_t *answer, size_t length);

}  // namespace preadcard

#endif
