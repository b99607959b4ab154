#include "sim_reader.h"

namespace preadcard {

bool SimReader::Open(int32_t *port) {
    open_ = true;
    *port = 1;
    return true;
}

bool SimReader::Read(uint32_t *card_number, uint32_t *uid_length) {
    if (!open_) {
        return false;
    }
    *card_number = card_number_;
    *uid_length = card_number_ != 0 ? 4 : 0;
    return true;
}

bool SimReader::Close() {
    const bool was_open = open_;
    open_ = false;
    return was_open;
}

}  // namespace preadcard
