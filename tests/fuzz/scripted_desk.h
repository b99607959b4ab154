// A desk of PC/SC readers as the fuzz targets set it up: pcsc-lite's
// client functions, answered from a script instead of pcscd, with the
// results, states and buffer rules of the real service. Linked in place of
// libpcsclite.
#ifndef ZELVIK_TESTS_FUZZ_SCRIPTED_DESK_H
#define ZELVIK_TESTS_FUZZ_SCRIPTED_DESK_H

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

namespace desk {

struct Reader {
    std::string name;
    DWORD state = SCARD_STATE_EMPTY;  // what SCardGetStatusChange tells
    std::vector<uint8_t> atr;         // in the state and in SCardStatus
    LONG connect = SCARD_S_SUCCESS;   // SCardConnect's result
    DWORD protocol = SCARD_PROTOCOL_T1;
    LONG first_transmit = SCARD_S_SUCCESS;  // each connection's first transmit
    std::vector<uint8_t> answer;            // GET DATA's answer otherwise
    LONG reconnect = SCARD_S_SUCCESS;
    LONG status = SCARD_S_SUCCESS;  // SCardStatus's result
};

struct Desk {
    LONG establish = SCARD_S_SUCCESS;
    LONG list = SCARD_S_SUCCESS;  // besides SCARD_E_NO_READERS_AVAILABLE for none
    LONG status_change = SCARD_S_SUCCESS;
    std::vector<Reader> readers;
};

// The desk that the functions answer from, until the next Set.
void Set(const Desk &desk);

// The readers (their places in the desk) that SCardConnect was asked for
// since the last Set, whatever it answered.
const std::vector<size_t> &Connected();

// Whether the library must pass a reader over by its state and ATR alone,
// without a connect: unplugged since the list, its state unavailable,
// empty, mute, holding a card whose ATR is not a contactless card's, or held
// by another program.
bool PassedOverUnasked(const Reader &reader);

// Whether a reader's answer to GET DATA makes this card number: exactly
// four UID bytes, not a random ID (08 first), then 90 00, UID byte 0 the
// least significant; the one rule that a reported number must keep.
bool AnswerGives(const std::vector<uint8_t> &answer, uint32_t number);

}  // namespace desk

#endif
