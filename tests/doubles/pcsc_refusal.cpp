/*
 * Puts itself in front of two pcsc-lite functions: each call checks one shared setting and either
 * returns the refusal without reaching pcsc-lite or passes its arguments on unchanged. A new
 * setting counts from the next call on.
 */
#include "tests/doubles/pcsc_refusal.h"

#include <PCSC/winscard.h>
#include <dlfcn.h>

#include <atomic>

namespace doubles {

namespace {

std::atomic<PcscRefusal> g_refusal{PcscRefusal::kNone};

// pcsc-lite's own function of that name.
template <typename Function>
Function Next(const char *name) {
    // RTLD_NEXT searches only the objects after this one in load order; a default lookup could
    // find the function below again and recurse without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void RefusePcsc(PcscRefusal refusal) {
    g_refusal = refusal;
}

}  // namespace doubles

extern "C" {

LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                           LPSCARDCONTEXT context) {
    if (doubles::g_refusal == doubles::PcscRefusal::kService) {
        return SCARD_W_SECURITY_VIOLATION;
    }
    // Looked up once, at the first call that is let through.
    static const auto next =
        doubles::Next<LONG (*)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT)>("SCardEstablishContext");
    return next(scope, reserved1, reserved2, context);
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD share_mode, DWORD protocols,
                  LPSCARDHANDLE card, LPDWORD active_protocol) {
    if (doubles::g_refusal == doubles::PcscRefusal::kCard) {
        return SCARD_W_SECURITY_VIOLATION;
    }
    static const auto next =
        doubles::Next<LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD)>(
            "SCardConnect");
    return next(context, reader, share_mode, protocols, card, active_protocol);
}

}  // extern "C"
