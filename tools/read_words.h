// Why a read came to no number, in words, for preadcard-read's messages.
#ifndef ZELVIK_TOOLS_READ_WORDS_H
#define ZELVIK_TOOLS_READ_WORDS_H

#include <cstdint>
#include <string>

namespace zelvik {

// A PREADCARD_REASON_... value in the library's words, with the card's
// status word for PREADCARD_REASON_STATUS_WORD: "a UID of 7 bytes (double
// size), not 4", "the card answered a status word other than 90 00 (6A 81)".
std::string ReasonWords(int32_t reason, uint32_t status_word);

// UID bytes in hex, byte 0 first, as nfc-list prints them: "04 A2 1B C3".
std::string UidText(const uint8_t *uid, uint32_t length);

}  // namespace zelvik

#endif
