// The library's exported functions. Each open reads the settings
// anew and makes the chosen backend, kept while the port is open; no
// exception gets out through the C interface.
#include <memory>
#include <mutex>  // std::lock_guard
#include <string>

#include "library_lock.h"

#include "backends.h"
#include "preadcard.h"
#include "read_info.h"

namespace preadcard {
namespace {

LibraryLock g_lock;
// Set while the port is open. Never destroyed: a port left open at exit is
// let go by the process's end, not by a destructor racing pcsc-lite's own.
std::unique_ptr<Backend> &g_backend = *new std::unique_ptr<Backend>;

// Both settings are read here, at each open. Opening again while open
// closes the port and chooses afresh: the reader may have gone, or another
// may serve now.
bool Open(int32_t *port) {
    if (g_backend) {
        g_backend->Close();
        g_backend.reset();
    }
    g_backend = OpenBackend(nullptr, port);
    return static_cast<bool>(g_backend);
}

}  // namespace

// One read on the open port, under the lock; a read without an open port
// says so.
ReadInfo ReadOnOpenPort() {
    std::lock_guard<LibraryLock> lock(g_lock);
    ReadInfo info;
    if (!g_backend) {
        info.Failed("", PREADCARD_REASON_PORT_NOT_OPEN);
        return info;
    }
    g_backend->Read(&info);
    return info;
}

static_assert(sizeof(PreadcardCardInfo) == PREADCARD_CARD_INFO_SIZE_1,
              "PreadcardCardInfo has no padding: the same in every language");

}  // namespace preadcard

extern "C" {

uint8_t PREADCARD_CALL GetReadCardPort(int32_t *port) {
    try {
        std::lock_guard<preadcard::LibraryLock> lock(preadcard::g_lock);
        int32_t value = PREADCARD_PCSC_ERROR;
        const bool ok = preadcard::Open(&value);
        if (port != nullptr) {
            *port = value;
        }
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t PREADCARD_CALL ReadIdCard(uint32_t *card_number, uint32_t *extra) {
    // Every failure leaves 0 as the number: a caller that shows it without
    // looking at the result shows no card, never the card before.
    if (card_number != nullptr) {
        *card_number = 0;
    }
    if (extra != nullptr) {
        *extra = 0;
    }
    try {
        const preadcard::ReadInfo info = preadcard::ReadOnOpenPort();
        if (info.reason == PREADCARD_REASON_PORT_NOT_OPEN) {
            return 0;
        }
        if (extra != nullptr) {
            *extra = static_cast<uint32_t>(info.uid.size());
        }
        if (!info.Succeeded()) {
            return 0;
        }
        if (card_number != nullptr) {
            *card_number = info.number;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t PREADCARD_CALL ReadIdCardInfo(PreadcardCardInfo *info) {
    if (!preadcard::CardInfoSizeOk(info)) {
        return 0;
    }
    try {
        return preadcard::FillCardInfo(preadcard::ReadOnOpenPort(), info) ? 1 : 0;
    } catch (...) {
        preadcard::FillCardInfo(preadcard::ReadInfo(), info);  // a reader error
        return 0;
    }
}

uint8_t PREADCARD_CALL CloseReadCardPort(void) {
    try {
        std::lock_guard<preadcard::LibraryLock> lock(preadcard::g_lock);
        if (!preadcard::g_backend) {
            return 0;
        }
        const bool ok = preadcard::g_backend->Close();
        preadcard::g_backend.reset();
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
