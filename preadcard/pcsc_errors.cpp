#include "pcsc_errors.h"

#if defined(_WIN32)
#include <winscard.h>
#else
#include <PCSC/pcsclite.h>
#endif

#include <algorithm>
#include <iterator>

#include "debug_log.h"
#include "preadcard.h"

namespace preadcard {

namespace {

struct NamedResult {
    unsigned long code;
    const char *name;
};

#define PREADCARD_NAMED(code) \
    { static_cast<unsigned long>(code), #code }

// The results that a read or an open can meet, by the names that Windows'
// and pcsc-lite's headers give them.
const NamedResult kResults[] = {
    PREADCARD_NAMED(SCARD_S_SUCCESS),
    PREADCARD_NAMED(SCARD_F_INTERNAL_ERROR),
    PREADCARD_NAMED(SCARD_E_CANCELLED),
    PREADCARD_NAMED(SCARD_E_INVALID_HANDLE),
    PREADCARD_NAMED(SCARD_E_INVALID_PARAMETER),
    PREADCARD_NAMED(SCARD_E_INVALID_TARGET),
    PREADCARD_NAMED(SCARD_E_NO_MEMORY),
    PREADCARD_NAMED(SCARD_F_WAITED_TOO_LONG),
    PREADCARD_NAMED(SCARD_E_INSUFFICIENT_BUFFER),
    PREADCARD_NAMED(SCARD_E_UNKNOWN_READER),
    PREADCARD_NAMED(SCARD_E_TIMEOUT),
    PREADCARD_NAMED(SCARD_E_SHARING_VIOLATION),
    PREADCARD_NAMED(SCARD_E_NO_SMARTCARD),
    PREADCARD_NAMED(SCARD_E_UNKNOWN_CARD),
    PREADCARD_NAMED(SCARD_E_CANT_DISPOSE),
    PREADCARD_NAMED(SCARD_E_PROTO_MISMATCH),
    PREADCARD_NAMED(SCARD_E_NOT_READY),
    PREADCARD_NAMED(SCARD_E_INVALID_VALUE),
    PREADCARD_NAMED(SCARD_E_SYSTEM_CANCELLED),
    PREADCARD_NAMED(SCARD_F_COMM_ERROR),
    PREADCARD_NAMED(SCARD_F_UNKNOWN_ERROR),
    PREADCARD_NAMED(SCARD_E_INVALID_ATR),
    PREADCARD_NAMED(SCARD_E_NOT_TRANSACTED),
    PREADCARD_NAMED(SCARD_E_READER_UNAVAILABLE),
    PREADCARD_NAMED(SCARD_P_SHUTDOWN),
    PREADCARD_NAMED(SCARD_E_PCI_TOO_SMALL),
    PREADCARD_NAMED(SCARD_E_READER_UNSUPPORTED),
    PREADCARD_NAMED(SCARD_E_DUPLICATE_READER),
    PREADCARD_NAMED(SCARD_E_CARD_UNSUPPORTED),
    PREADCARD_NAMED(SCARD_E_NO_SERVICE),
    PREADCARD_NAMED(SCARD_E_SERVICE_STOPPED),
    PREADCARD_NAMED(SCARD_E_UNEXPECTED),
    PREADCARD_NAMED(SCARD_E_NO_READERS_AVAILABLE),
    PREADCARD_NAMED(SCARD_W_UNSUPPORTED_CARD),
    PREADCARD_NAMED(SCARD_W_UNRESPONSIVE_CARD),
    PREADCARD_NAMED(SCARD_W_UNPOWERED_CARD),
    PREADCARD_NAMED(SCARD_W_RESET_CARD),
    PREADCARD_NAMED(SCARD_W_REMOVED_CARD),
    PREADCARD_NAMED(SCARD_W_SECURITY_VIOLATION),
#if defined(_WIN32)
    // Windows' answer for a context whose resource manager has shut down.
    PREADCARD_NAMED(ERROR_INVALID_HANDLE),
#endif
};

#undef PREADCARD_NAMED

bool Is(LONG rv, LONG code) {
    return static_cast<unsigned long>(rv) == static_cast<unsigned long>(code);
}

}  // namespace

// pcsc-lite 2 asks polkit whether a client may use the service
// (org.debian.pcsc-lite.access_pcsc) and answers a refused one
// SCARD_W_SECURITY_VIOLATION; a desktop session is allowed, a service user
// or an SSH session is not unless a rule allows it.
extern const char kServiceRefused[] = "the PC/SC service refused this program: see polkit";

int32_t PortFailureFor(LONG rv) {
    if (Is(rv, SCARD_E_NO_SERVICE) || Is(rv, SCARD_E_SERVICE_STOPPED) ||
        Is(rv, SCARD_F_COMM_ERROR)) {
        return PREADCARD_NO_SERVICE;
    }
    if (Is(rv, SCARD_E_NO_READERS_AVAILABLE)) {
        return PREADCARD_NO_READER;
    }
    if (Is(rv, SCARD_W_SECURITY_VIOLATION)) {
        return PREADCARD_SERVICE_REFUSED;
    }
    return PREADCARD_PCSC_ERROR;
}

const char *ResultName(LONG rv) {
    const auto found =
        std::find_if(std::begin(kResults), std::end(kResults),
                     [rv](const NamedResult &r) { return Is(rv, static_cast<LONG>(r.code)); });
    return found != std::end(kResults) ? found->name : "PC/SC result";
}

bool ContextLost(LONG rv) {
#if defined(_WIN32)
    // Windows documents ERROR_INVALID_HANDLE for a context made invalid
    // when the resource manager shut down.
    if (Is(rv, ERROR_INVALID_HANDLE)) {
        return true;
    }
#endif
    return Is(rv, SCARD_E_NO_SERVICE) || Is(rv, SCARD_E_SERVICE_STOPPED) ||
           Is(rv, SCARD_E_INVALID_HANDLE);
}

int32_t ReasonFor(LONG rv) {
    if (ContextLost(rv)) {
        return PREADCARD_REASON_SERVICE_GONE;
    }
    if (Is(rv, SCARD_E_UNKNOWN_READER) || Is(rv, SCARD_E_READER_UNAVAILABLE) ||
        Is(rv, SCARD_E_NO_READERS_AVAILABLE)) {
        return PREADCARD_REASON_READER_GONE;
    }
    if (Is(rv, SCARD_E_SHARING_VIOLATION)) {
        return PREADCARD_REASON_CARD_HELD;
    }
    // The service let this program in (access_pcsc) but not at the card
    // (access_card): a refusal, not a fault of the reader.
    if (Is(rv, SCARD_W_SECURITY_VIOLATION)) {
        return PREADCARD_REASON_SERVICE_REFUSED;
    }
    if (Is(rv, SCARD_W_REMOVED_CARD) || Is(rv, SCARD_W_UNRESPONSIVE_CARD) ||
        Is(rv, SCARD_W_UNPOWERED_CARD) || Is(rv, SCARD_E_NO_SMARTCARD) ||
        Is(rv, SCARD_W_RESET_CARD) || Is(rv, SCARD_E_NOT_TRANSACTED) || Is(rv, SCARD_E_TIMEOUT)) {
        return PREADCARD_REASON_NO_ANSWER;
    }
    return PREADCARD_REASON_READER_ERROR;
}

bool ReaderEmpty(LONG rv) {
    return Is(rv, SCARD_E_NO_SMARTCARD) || Is(rv, SCARD_W_REMOVED_CARD);
}

void DebugLog(const char *call, LONG rv) {
    DebugPrint("%s: %s (0x%08lX)", call, ResultName(rv), static_cast<unsigned long>(rv));
}

}  // namespace preadcard
