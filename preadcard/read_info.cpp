/*
 * Turns the result of one card read into the record that C callers receive. A backend's outcome
 * replaces the whole ReadInfo through one of four setters; FillCardInfo later copies that into the
 * caller's struct, whose size must first have passed CardInfoSizeOk.
 */
#include "read_info.h"

#include <algorithm>
#include <cstring>

namespace preadcard {

// The temporary is built before the assignment, so `backend` is the old value carried over while
// every other member is replaced.
void ReadInfo::NoCard(const std::string &reader_name) {
    *this =
        ReadInfo{PREADCARD_OUTCOME_NO_CARD, PREADCARD_REASON_NONE, 0, 0, {}, reader_name, backend};
}

// The bytes are kept even for a refused card, so the caller can still see its UID; only the number
// becomes 0.
void ReadInfo::Uid(const std::string &reader_name, const uint8_t *bytes, size_t length,
                   UidVerdict verdict, uint32_t card_number) {
    const bool read = verdict == UidVerdict::kNumber;
    *this = ReadInfo{read ? PREADCARD_OUTCOME_NUMBER : PREADCARD_OUTCOME_REFUSED,
                     read ? PREADCARD_REASON_NONE : ReasonForUid(verdict, length),
                     0,
                     read ? card_number : 0,
                     std::vector<uint8_t>(bytes, bytes + length),
                     reader_name,
                     backend};
}

void ReadInfo::StatusWord(const std::string &reader_name, uint8_t sw1, uint8_t sw2) {
    *this = ReadInfo{PREADCARD_OUTCOME_REFUSED,
                     PREADCARD_REASON_STATUS_WORD,
                     static_cast<uint32_t>(sw1 << 8 | sw2),
                     0,
                     {},
                     reader_name,
                     backend};
}

void ReadInfo::Failed(const std::string &reader_name, int32_t why) {
    *this = ReadInfo{PREADCARD_OUTCOME_FAILED, why, 0, 0, {}, reader_name, backend};
}

bool CardInfoSizeOk(const PreadcardCardInfo *info) {
    return info != nullptr && info->size >= PREADCARD_CARD_INFO_SIZE_1 &&
           info->size <= PREADCARD_CARD_INFO_SIZE_MAX;
}

bool FillCardInfo(const ReadInfo &read, PreadcardCardInfo *info) {
    // Saved first, because the memset clears the size member too.
    const uint32_t size = info->size;
    // A newer caller's members beyond ours read as 0.
    std::memset(info, 0, size);
    // A caller that passes 400 gets 296 back, and its bytes 296 to 399 stay 0.
    info->size = std::min<uint32_t>(size, sizeof(PreadcardCardInfo));
    info->outcome = read.outcome;
    info->reason = read.reason;
    info->status_word = read.status_word;
    info->card_number = read.Succeeded() ? read.number : 0;
    // The full length, even where the copy below stops at 10 bytes.
    info->uid_length = static_cast<uint32_t>(read.uid.size());
    std::copy_n(read.uid.begin(), std::min(read.uid.size(), sizeof(info->uid)), info->uid);
    info->backend = read.backend;
    CopyUtf8(read.reader, info->reader, sizeof(info->reader));
    return read.Succeeded();
}

int32_t ReasonForUid(UidVerdict verdict, size_t length) {
    switch (verdict) {
        case UidVerdict::kNumber:
            return PREADCARD_REASON_NONE;
        case UidVerdict::kAllZero:
            return PREADCARD_REASON_ALL_ZERO_UID;
        case UidVerdict::kRandom:
            return PREADCARD_REASON_RANDOM_ID;
        case UidVerdict::kWrongLength:
            break;
    }
    return length == 7    ? PREADCARD_REASON_UID_7_BYTES
           : length == 10 ? PREADCARD_REASON_UID_10_BYTES
                          : PREADCARD_REASON_UID_LENGTH;
}

// `text` into `out` of `size` bytes, NUL-terminated, cut before a UTF-8
// character that would not fit whole.
void CopyUtf8(const std::string &text, char *out, size_t size) {
    // `size` must be at least 1, or the subtraction wraps.
    size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
        // With size 4 and the bytes 61 62 C3 A9 78, length starts at 3; A9 continues a character,
        // so it drops to 2 and only 61 62 are copied.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;  // text[length] continues a character: cut before its start
        }
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace preadcard
