// What one read found, as every backend tells it: the outcome, why, the
// card's UID and the reader. ReadIdCard gives its number and success,
// ReadIdCardInfo all of it.
#ifndef PREADCARD_READ_INFO_H
#define PREADCARD_READ_INFO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preadcard.h"
#include "uid.h"

namespace preadcard {

struct ReadInfo {
    int32_t outcome = PREADCARD_OUTCOME_FAILED;
    int32_t reason = PREADCARD_REASON_READER_ERROR;
    uint32_t status_word = 0;
    uint32_t number = 0;
    std::vector<uint8_t> uid;  // as the card gave it, whatever its length
    std::string reader;        // UTF-8
    int32_t backend = PREADCARD_BACKEND_NONE;

    // A number or no card: what ReadIdCard calls success.
    bool Succeeded() const {
        return outcome == PREADCARD_OUTCOME_NUMBER || outcome == PREADCARD_OUTCOME_NO_CARD;
    }
    void NoCard(const std::string &reader_name);
    // A card's UID, which made a number or was refused for `verdict`.
    void Uid(const std::string &reader_name, const uint8_t *bytes, size_t length,
             UidVerdict verdict, uint32_t card_number);
    void StatusWord(const std::string &reader_name, uint8_t sw1, uint8_t sw2);
    void Failed(const std::string &reader_name, int32_t why);
};

// `text` with each byte that is not part of a well-formed UTF-8 character
// replaced by U+FFFD.
std::string ValidUtf8(const std::string &text);

// `text` into `out` of `size` bytes (at least 1), NUL-terminated, as
// valid UTF-8 (ValidUtf8) cut before a character that would not fit whole.
void CopyUtf8(const std::string &text, char *out, size_t size);

// Whether `info` is one that ReadIdCardInfo takes: not null, its size
// from PREADCARD_CARD_INFO_SIZE_1 to PREADCARD_CARD_INFO_SIZE_MAX.
bool CardInfoSizeOk(const PreadcardCardInfo *info);

// Fills `info` (whose size CardInfoSizeOk took) with `read`; the bytes
// beyond what this library knows read as 0. Returns what ReadIdCard would:
// a number or no card.
bool FillCardInfo(const ReadInfo &read, PreadcardCardInfo *info);

// Why a UID of `length` bytes made no number.
int32_t ReasonForUid(UidVerdict verdict, size_t length);

}  // namespace preadcard

#endif
