// A reader library that lacks ReadIdCard, to see the program refuse to load.
#include <cstdint>

#define PREADCARD_API __attribute__((visibility("default")))

extern "C" {
PREADCARD_API uint8_t GetReadCardPort(int32_t *port) {
    *port = 1;
    return 1;
}
PREADCARD_API uint8_t CloseReadCardPort(void) {
    return 1;
}
}
