/*
 * Puts the numbers of a failed read into words: the library's text for the reason, the two status
 * bytes where they matter, and the UID as spaced hex.
 */
#include "tools/read_words.h"

#include <cstdio>

#include "preadcard/preadcard.h"

namespace zelvik {

std::string ReasonWords(int32_t reason, uint32_t status_word) {
    std::string words = PreadcardReasonText(reason);
    if (reason == PREADCARD_REASON_STATUS_WORD) {
        char answered[16];
        // High byte first: 0x6A81 becomes " (6A 81)".
        std::snprintf(answered, sizeof(answered), " (%02X %02X)",
                      static_cast<unsigned>(status_word >> 8 & 0xFF),
                      static_cast<unsigned>(status_word & 0xFF));
        words += answered;
    }
    return words;
}

std::string UidText(const uint8_t *uid, uint32_t length) {
    std::string text;
    char byte[4];
    // Stops at ten bytes whatever length says; a length of 0 gives "".
    for (uint32_t i = 0; i < length && i < 10; ++i) {
        std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", uid[i]);
        text += byte;
    }
    return text;
}

}  // namespace zelvik
