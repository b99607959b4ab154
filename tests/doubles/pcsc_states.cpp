/*
 * Stands in front of pcsc-lite's SCardGetStatusChange: two settings, changed from the test, decide
 * whether a call fails at once or goes through and has one reader's result rewritten.
 */
#include "tests/doubles/pcsc_states.h"

#include <PCSC/winscard.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace doubles {

namespace {

std::atomic<bool> g_fail{false};
std::mutex g_lock;
std::string g_ignored;  // under g_lock

}  // namespace

void FailStateReads(bool fail) {
    g_fail = fail;
}

void TellIgnored(const std::string &reader) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_ignored = reader;
}

}  // namespace doubles

extern "C" {

LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE *states,
                          DWORD count) {
    // Checked only on entry, so a call already waiting in pcsc-lite is not cut short.
    if (doubles::g_fail) {
        return SCARD_F_INTERNAL_ERROR;
    }
    // RTLD_NEXT skips this definition; calling by name would recurse.
    static const auto next =
        reinterpret_cast<LONG (*)(SCARDCONTEXT, DWORD, SCARD_READERSTATE *, DWORD)>(
            dlsym(RTLD_NEXT, "SCardGetStatusChange"));
    const LONG rv = next(context, timeout, states, count);
    // Locked only after the wait, so TellIgnored never blocks for the timeout.
    std::lock_guard<std::mutex> hold(doubles::g_lock);
    for (DWORD i = 0; i < count && !doubles::g_ignored.empty(); ++i) {
        if (states[i].szReader != nullptr && doubles::g_ignored == states[i].szReader) {
            states[i].dwEventState = SCARD_STATE_IGNORE | SCARD_STATE_CHANGED;
            states[i].cbAtr = 0;
        }
    }
    return rv;
}

}  // extern "C"
