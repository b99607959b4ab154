#include "uid.h"

namespace preadcard {

bool CardNumberFromUid(const uint8_t *uid, size_t length, uint32_t *card_number,
                       uint32_t *uid_length) {
    *uid_length = static_cast<uint32_t>(length);
    if (length != 4) {
        return false;
    }
    const uint32_t number = static_cast<uint32_t>(uid[0]) | (static_cast<uint32_t>(uid[1]) << 8) |
                            (static_cast<uint32_t>(uid[2]) << 16) |
                            (static_cast<uint32_t>(uid[3]) << 24);
    if (number == 0) {
        return false;
    }
    *card_number = number;
    return true;
}

}  // namespace preadcard
