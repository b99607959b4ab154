#include "pcsc_errors.h"

#if defined(_WIN32)
#include <winscard.h>
#else
#include <PCSC/pcsclite.h>
#endif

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

namespace {

// The name of a PC/SC result: pcsc-lite's own text, or on Windows the
// constant's name for the results a read meets.
const char *ResultName(LONG rv) {
#if defined(_WIN32)
    switch (static_cast<unsigned long>(rv)) {
        case static_cast<unsigned long>(SCARD_S_SUCCESS):
            return "SCARD_S_SUCCESS";
        case static_cast<unsigned long>(SCARD_E_NO_SERVICE):
            return "SCARD_E_NO_SERVICE";
        case static_cast<unsigned long>(SCARD_E_SERVICE_STOPPED):
            return "SCARD_E_SERVICE_STOPPED";
        case static_cast<unsigned long>(SCARD_E_NO_READERS_AVAILABLE):
            return "SCARD_E_NO_READERS_AVAILABLE";
        case static_cast<unsigned long>(SCARD_E_NO_SMARTCARD):
            return "SCARD_E_NO_SMARTCARD";
        case static_cast<unsigned long>(SCARD_E_SHARING_VIOLATION):
            return "SCARD_E_SHARING_VIOLATION";
        case static_cast<unsigned long>(SCARD_E_UNKNOWN_READER):
            return "SCARD_E_UNKNOWN_READER";
        case static_cast<unsigned long>(SCARD_E_TIMEOUT):
            return "SCARD_E_TIMEOUT";
        case static_cast<unsigned long>(SCARD_W_REMOVED_CARD):
            return "SCARD_W_REMOVED_CARD";
        case static_cast<unsigned long>(SCARD_W_UNRESPONSIVE_CARD):
            return "SCARD_W_UNRESPONSIVE_CARD";
        case static_cast<unsigned long>(SCARD_F_COMM_ERROR):
            return "SCARD_F_COMM_ERROR";
        case static_cast<unsigned long>(SCARD_F_INTERNAL_ERROR):
            return "SCARD_F_INTERNAL_ERROR";
        default:
            return "PC/SC error";
    }
#else
    return pcsc_stringify_error(rv);
#endif
}

}  // namespace

void DebugLog(const char *call, LONG rv) {
    DebugPrint("%s: %s (0x%08lX)", call, ResultName(rv), static_cast<unsigned long>(rv));
}

}  // namespace preadcard
