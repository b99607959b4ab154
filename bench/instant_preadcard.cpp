// A reader library that answers at once, for the cost of a command itself.
#include <cstdint>

#include "preadcard/preadcard.h"

namespace {
uint32_t g_number = 0x12345678;
}

extern "C" {
uint8_t GetReadCardPort(int32_t *port) {
    *port = 1;
    return 1;
}
uint8_t ReadIdCard(uint32_t *card_number, uint32_t *extra) {
    *card_number = g_number;
    g_number = g_number * 1664525u + 1013904223u;  // a new card each time
    if (g_number == 0) {
        g_number = 1;
    }
    *extra = 4;
    return 1;
}
uint8_t CloseReadCardPort(void) {
    return 1;
}
}
