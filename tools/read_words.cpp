#include "tools/read_words.h"

#include <cstdio>

#include "preadcard/preadcard.h"

namespace zelvik {

std::string ReasonWords(int32_t reason, uint32_t status_word) {
    switch (reason) {
        case PREADCARD_REASON_NONE:
            return "no reason";
        case PREADCARD_REASON_UID_7_BYTES:
            return "a UID of 7 bytes (double size), not 4";
        case PREADCARD_REASON_UID_10_BYTES:
            return "a UID of 10 bytes (triple size), not 4";
        case PREADCARD_REASON_UID_LENGTH:
            return "a UID that is not 4 bytes long";
        case PREADCARD_REASON_RANDOM_ID:
            return "a random ID (first byte 08), new at every tap";
        case PREADCARD_REASON_ALL_ZERO_UID:
            return "the UID 00 00 00 00";
        case PREADCARD_REASON_STATUS_WORD: {
            char words[48];
            std::snprintf(words, sizeof(words), "the card answered %02X %02X, not 90 00",
                          static_cast<unsigned>(status_word >> 8 & 0xFF),
                          static_cast<unsigned>(status_word & 0xFF));
            return words;
        }
        case PREADCARD_REASON_NO_ANSWER:
            return "no answer from the card (lifted while it was read?)";
        case PREADCARD_REASON_CARD_HELD:
            return "another program holds the card";
        case PREADCARD_REASON_READER_GONE:
            return "the reader is gone";
        case PREADCARD_REASON_SERVICE_GONE:
            return "the PC/SC service is gone";
        case PREADCARD_REASON_PORT_NOT_OPEN:
            return "no port is open";
        case PREADCARD_REASON_READER_ERROR:
            return "an error of the reader or its driver";
        case PREADCARD_REASON_SERVICE_REFUSED:
            return "the PC/SC service refused this program the card: see polkit";
        default:
            return "reason " + std::to_string(reason);
    }
}

std::string UidText(const uint8_t *uid, uint32_t length) {
    std::string text;
    char byte[4];
    for (uint32_t i = 0; i < length && i < 10; ++i) {
        std::snprintf(byte, sizeof(byte), i == 0 ? "%02X" : " %02X", uid[i]);
        text += byte;
    }
    return text;
}

}  // namespace zelvik
