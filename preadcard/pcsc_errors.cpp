#include "pcsc_errors.h"

#include <PCSC/pcsclite.h>

#include "debug_log.h"
#include "preadcard.h"

namespace preadcard {

int32_t PortFailureFor(LONG rv) {
    switch (static_cast<unsigned long>(rv)) {
        case static_cast<unsigned long>(SCARD_E_NO_SERVICE):
        case static_cast<unsigned long>(SCARD_E_SERVICE_STOPPED):
        case static_cast<unsigned long>(SCARD_F_COMM_ERROR):
            return PREADCARD_NO_SERVICE;
        case static_cast<unsigned long>(SCARD_E_NO_READERS_AVAILABLE):
            return PREADCARD_NO_READER;
        default:
            return PREADCARD_PCSC_ERROR;
    }
}

void DebugLog(const char *call, LONG rv) {
    DebugPrint("%s: %s (0x%08lX)", call, pcsc_stringify_error(rv), static_cast<unsigned long>(rv));
}

}  // namespace preadcard
