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

namespace {

// The length of the well-formed UTF-8 character at `at` (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF), or 0.
size_t CharacterAt(const std::string &text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string &text) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = CharacterAt(text, at);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";  // U+FFFD for the byte
            ++at;
        } else {
            valid.append(text, at, length);
            at += length;
        }
    }
    return valid;
}

// `text` into `out` of `size` bytes, NUL-terminated, valid UTF-8 cut
// before a character that would not fit whole.
void CopyUtf8(const std::string &raw, char *out, size_t size) {
    const std::string text = ValidUtf8(raw);
    size_t length = std::min(text.size(), size - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;  // text[length] continues a character: cut before its start
        }
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace preadcard
