/*
 * Matches raw card bytes against fixed patterns, checking the length before any byte is indexed.
 */
#include "card_answer.h"

namespace preadcard {

bool IsContactlessAtr(const uint8_t *atr, size_t length) {
    return length >= 4 && atr[0] == 0x3B && (atr[1] & 0xF0) == 0x80 && atr[2] == 0x80 &&
           atr[3] == 0x01;
}

GetDataAnswer ParseGetDataAnswer(const uint8_t *answer, size_t length) {
    GetDataAnswer parsed;
    parsed.status_ok = length >= 2 && answer[length - 2] == 0x90 && answer[length - 1] == 0x00;
    if (parsed.status_ok) {
        // Six bytes ending in 90 00 leave 4 as the UID length.
        parsed.verdict = CardNumberFromUid(answer, length - 2, &parsed.number, &parsed.uid_length);
    }
    return parsed;
}

}  // namespace preadcard
