// Readers side by side: each handle holds a backend of its own, opened on
// its own setting, behind a lock of its own. No call holds a lock of
// another handle, nor the port's of GetReadCardPort; the table of open
// handles is locked only to look a handle up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>  // std::lock_guard
#include <string>
#include <vector>

#include "backends.h"
#include "library_lock.h"
#include "preadcard.h"
#include "read_info.h"

namespace preadcard {
namespace {

static_assert(sizeof(PreadcardReaderEntry) == PREADCARD_READER_ENTRY_SIZE_1,
              "PreadcardReaderEntry has no padding: the same in every language");

// A handle's insides. The backend lives as long as the handle does, so
// that Cancel may reach it while another thread closes the handle; a call
// that was waiting for the lock when the handle closed finds `closed`.
struct Handle {
    LibraryLock lock;  // one call at a time on the handle
    std::unique_ptr<Backend> backend;
    bool closed = false;  // under `lock`
};

// The open handles, by the value that the caller holds, as pcsc-lite keeps
// its contexts: every call looks its handle up, so that a handle that was
// closed (or never opened) fails cleanly and no call touches freed memory.
// Values are never used twice in a process.
class Handles {
  public:
    PreadcardReader *Add(std::shared_ptr<Handle> handle) {
        std::lock_guard<LibraryLock> hold(lock_);
        next_ += 2;
        open_[next_] = std::move(handle);
        return reinterpret_cast<PreadcardReader *>(next_);
    }
    // The handle, or nullptr for a value that is not an open handle.
    std::shared_ptr<Handle> Find(PreadcardReader *reader) {
        std::lock_guard<LibraryLock> hold(lock_);
        const auto found = open_.find(reinterpret_cast<uintptr_t>(reader));
        return found != open_.end() ? found->second : nullptr;
    }
    // Takes the handle out: from now on calls on it fail.
    std::shared_ptr<Handle> Remove(PreadcardReader *reader) {
        std::lock_guard<LibraryLock> hold(lock_);
        const auto found = open_.find(reinterpret_cast<uintptr_t>(reader));
        if (found == open_.end()) {
            return nullptr;
        }
        std::shared_ptr<Handle> handle = std::move(found->second);
        open_.erase(found);
        return handle;
    }

  private:
    LibraryLock lock_;
    uintptr_t next_ = 0x5EAD0001;  // odd: never a pointer that a caller might hold
    std::map<uintptr_t, std::shared_ptr<Handle>> open_;
};

// Never destroyed: a handle left open at exit is let go by the process's
// end, not by a destructor racing a host thread's last call.
Handles &g_handles = *new Handles;

void FillEntry(const ReaderEntry &from, PreadcardReaderEntry *to, uint32_t size) {
    std::memset(to, 0, size);
    to->size = std::min<uint32_t>(size, sizeof(PreadcardReaderEntry));
    to->backend = from.backend;
    to->state = from.state;
    to->port = from.port;
    CopyUtf8(from.setting, to->setting, sizeof(to->setting));
    CopyUtf8(from.name, to->name, sizeof(to->name));
}

}  // namespace
}  // namespace preadcard

extern "C" {

uint8_t PREADCARD_CALL PreadcardOpen(const char *setting, PreadcardReader **reader, int32_t *port) {
    if (reader != nullptr) {
        *reader = nullptr;
    }
    int32_t value = PREADCARD_PCSC_ERROR;
    try {
        if (reader != nullptr) {
            auto handle = std::make_shared<preadcard::Handle>();
            handle->backend = preadcard::OpenBackend(setting, &value);
            if (handle->backend) {
                *reader = preadcard::g_handles.Add(std::move(handle));
            }
        }
    } catch (...) {
        value = PREADCARD_PCSC_ERROR;
    }
    if (port != nullptr) {
        *port = value;
    }
    return reader != nullptr && *reader != nullptr ? 1 : 0;
}

uint8_t PREADCARD_CALL PreadcardRead(PreadcardReader *reader, const char *which,
                                     PreadcardCardInfo *info) {
    if (!preadcard::CardInfoSizeOk(info)) {
        return 0;
    }
    preadcard::ReadInfo read;
    try {
        const std::shared_ptr<preadcard::Handle> handle = preadcard::g_handles.Find(reader);
        if (!handle) {
            read.Failed("", PREADCARD_REASON_PORT_NOT_OPEN);
            return preadcard::FillCardInfo(read, info) ? 1 : 0;
        }
        std::lock_guard<preadcard::LibraryLock> lock(handle->lock);
        if (handle->closed) {
            read.Failed("", PREADCARD_REASON_PORT_NOT_OPEN);
        } else if (which == nullptr) {
            handle->backend->Read(&read);
        } else if (!handle->backend->ReadOne(which, &read)) {
            // Not one of the handle's readers (any more).
            read.Failed(which, PREADCARD_REASON_READER_GONE);
        }
        return preadcard::FillCardInfo(read, info) ? 1 : 0;
    } catch (...) {
        preadcard::FillCardInfo(preadcard::ReadInfo(), info);  // a reader error
        return 0;
    }
}

uint8_t PREADCARD_CALL PreadcardWait(PreadcardReader *reader, uint32_t timeout_ms) {
    try {
        const std::shared_ptr<preadcard::Handle> handle = preadcard::g_handles.Find(reader);
        if (!handle) {
            return 0;
        }
        std::lock_guard<preadcard::LibraryLock> lock(handle->lock);
        return !handle->closed && handle->backend->Wait(timeout_ms) ? 1 : 0;
    } catch (...) {
        return 1;  // look again: the list and the read tell what is wrong
    }
}

uint8_t PREADCARD_CALL PreadcardCancel(PreadcardReader *reader) {
    try {
        // Not under the handle's lock, which the wait holds.
        const std::shared_ptr<preadcard::Handle> handle = preadcard::g_handles.Find(reader);
        if (!handle) {
            return 0;
        }
        handle->backend->Cancel();
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t PREADCARD_CALL PreadcardClose(PreadcardReader *reader) {
    try {
        // Out of the table first: calls that come after fail at once.
        const std::shared_ptr<preadcard::Handle> handle = preadcard::g_handles.Remove(reader);
        if (!handle) {
            return 0;
        }
        handle->backend->Cancel();  // a wait in flight ends now
        // Calls in flight end before the backend closes; those that were
        // waiting for the lock then find the handle closed. The handle is
        // freed with the last of them.
        std::lock_guard<preadcard::LibraryLock> lock(handle->lock);
        handle->closed = true;
        return handle->backend->Close() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t PREADCARD_CALL PreadcardListReaders(PreadcardReader *reader, PreadcardReaderEntry *entries,
                                            uint32_t entry_size, uint32_t *count, int32_t *reason) {
    const uint32_t room = count != nullptr ? *count : 0;
    if (count != nullptr) {
        *count = 0;
    }
    if (reason != nullptr) {
        *reason = PREADCARD_REASON_NONE;
    }
    const auto refused = [reason](int32_t why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return 0;
    };
    try {
        const std::shared_ptr<preadcard::Handle> handle = preadcard::g_handles.Find(reader);
        if (!handle) {
            return refused(PREADCARD_REASON_PORT_NOT_OPEN);
        }
        if (count == nullptr || entry_size < PREADCARD_READER_ENTRY_SIZE_1 ||
            entry_size > PREADCARD_READER_ENTRY_SIZE_MAX || entry_size % 4 != 0) {
            return refused(PREADCARD_REASON_READER_ERROR);
        }
        std::vector<preadcard::ReaderEntry> found;
        int32_t why = PREADCARD_REASON_NONE;
        bool listed = false;
        {
            std::lock_guard<preadcard::LibraryLock> lock(handle->lock);
            if (handle->closed) {
                return refused(PREADCARD_REASON_PORT_NOT_OPEN);
            }
            listed = handle->backend->List(&found, &why);
        }
        if (reason != nullptr) {
            *reason = why;
        }
        if (!listed) {
            return 0;
        }
        *count = static_cast<uint32_t>(found.size());
        if (entries == nullptr || room < found.size()) {
            return 0;  // the number alone: the caller makes room and asks again
        }
        auto *bytes = reinterpret_cast<unsigned char *>(entries);
        for (size_t i = 0; i < found.size(); ++i) {
            preadcard::FillEntry(found[i],
                                 reinterpret_cast<PreadcardReaderEntry *>(
                                     bytes + i * static_cast<size_t>(entry_size)),
                                 entry_size);
        }
        return 1;
    } catch (...) {
        if (count != nullptr) {
            *count = 0;
        }
        return refused(PREADCARD_REASON_READER_ERROR);
    }
}

}  // extern "C"
