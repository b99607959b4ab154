// The contactless-ATR rule over any ATR that a reader reports: never a
// crash, and contactless exactly for the PC/SC form 3B 8n 80 01.
#include <cstddef>
#include <cstdint>

#include "preadcard/card_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const bool contactless = preadcard::IsContactlessAtr(data, size);
    const bool pcsc_form = size >= 4 && data[0] == 0x3B && data[1] >= 0x80 && data[1] <= 0x8F &&
                           data[2] == 0x80 && data[3] == 0x01;
    if (contactless != pcsc_form) {
        __builtin_trap();
    }
    return 0;
}
