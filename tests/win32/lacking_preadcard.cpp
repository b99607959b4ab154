// A PReadcardDll.dll without ReadIdCard: Zelvik.exe must not start with it.
#include <cstdint>

#define PREADCARD_BUILDING
#include "preadcard/preadcard.h"

extern "C" {

uint8_t PREADCARD_CALL GetReadCardPort(int32_t *port) {
    *port = 1;
    return 1;
}

uint8_t PREADCARD_CALL CloseReadCardPort(void) {
    return 1;
}

}  // extern "C"
