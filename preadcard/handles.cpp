// Readers side by side: each handle holds a backend of its own, opened on
// its own setting, behind a lock of its own. No lock is shared between
// handles, nor with the port of GetReadCardPort.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>  // std::lock_guard
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "backends.h"
#include "debug_log.h"
#include "environment.h"
#include "library_lock.h"
#include "preadcard.h"
#include "read_info.h"

// The handle behind the C interface's opaque type.
struct PreadcardReader {
    // Held through each backend call, so a long Wait keeps a Read, List or Close on the same
    // handle waiting until it returns.
    preadcard::LibraryLock lock;
    // Set before PreadcardOpen hands the handle out, so the functions below use it without a null
    // check.
    std::unique_ptr<preadcard::Backend> backend;
};

namespace preadcard {

static_assert(sizeof(PreadcardReaderEntry) == PREADCARD_READER_ENTRY_SIZE_1,
              "PreadcardReaderEntry has no padding: the same in every language");

void SleepMs(uint32_t ms) {
#if defined(_WIN32)
    Sleep(ms);
#else
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into the same
    // struct, so each repeat sleeps the remainder and not the whole time again.
    timespec time = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&time, &time) != 0) {
        // a signal of the host's ended it early: sleep the rest
    }
#endif
}

std::unique_ptr<Backend> OpenBackend(const char *setting, int32_t *port) {
    SetDebugFromEnvironment();
    // Declared outside the lookup because value may point into it until the debug line below.
    std::string text;
    const char *value = setting;
    // Only a null setting falls back to the environment. An empty string goes to the parser as it
    // is and picks the default backend, whatever the variable says.
    if (value == nullptr) {
        value = GetEnvironment("PREADCARD_READER", &text) ? text.c_str() : nullptr;
    }
    const ReaderSetting parsed = ParseReaderSetting(value);
    std::unique_ptr<Backend> backend;
    if (parsed.backend != nullptr) {
        backend = parsed.backend->make(parsed.argument);
    }
    // Reached both when no table row matched and when the row's make function refused the
    // argument.
    if (!backend) {
        DebugPrint("PREADCARD_READER=%s names no reader backend", value != nullptr ? value : "");
        *port = PREADCARD_NO_BACKEND;
        return nullptr;
    }
    if (!backend->Open(port)) {
        return nullptr;  // a failed open leaves nothing open
    }
    return backend;
}

namespace {

// The size must be at least that of the struct, which PreadcardListReaders checks before calling.
// With a larger size, the bytes past the struct stay zero and the size field gives the struct's
// own size, telling the caller how much was filled.
void FillEntry(const ReaderEntry &from, PreadcardReaderEntry *to, uint32_t size) {
    std::memset(to, 0, size);
    to->size = std::min<uint32_t>(size, sizeof(PreadcardReaderEntry));
    to->backend = from.backend;
    to->state = from.state;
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
        // Without a place to put the handle nothing is opened, and the port value stays at the
        // error set above. Until release, the unique_ptr owns the handle, so a failed open or an
        // exception frees it.
        if (reader != nullptr) {
            auto handle = std::make_unique<PreadcardReader>();
            handle->backend = preadcard::OpenBackend(setting, &value);
            if (handle->backend) {
                *reader = handle.release();
            }
        }
    } catch (...) {
        // The exception may come after the open has already written another port value, so the
        // error is set again.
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
        if (reader == nullptr) {
            read.Failed("", PREADCARD_REASON_PORT_NOT_OPEN);
        } else {
            std::lock_guard<preadcard::LibraryLock> lock(reader->lock);
            if (which == nullptr) {
                reader->backend->Read(&read);
            } else if (!reader->backend->ReadOne(which, &read)) {
                // Not one of the handle's readers (any more).
                read.Failed(which, PREADCARD_REASON_READER_GONE);
            }
        }
        // The handle's lock is already released here: the result was read into a local, and
        // filling the caller's struct needs no backend.
        return preadcard::FillCardInfo(read, info) ? 1 : 0;
    } catch (...) {
        preadcard::FillCardInfo(preadcard::ReadInfo(), info);  // a reader error
        return 0;
    }
}

uint8_t PREADCARD_CALL PreadcardWait(PreadcardReader *reader, uint32_t timeout_ms) {
    if (reader == nullptr) {
        return 0;
    }
    try {
        std::lock_guard<preadcard::LibraryLock> lock(reader->lock);
        return reader->backend->Wait(timeout_ms) ? 1 : 0;
    } catch (...) {
        return 1;  // look again: the list and the read tell what is wrong
    }
}

uint8_t PREADCARD_CALL PreadcardClose(PreadcardReader *reader) {
    if (reader == nullptr) {
        return 0;
    }
    bool ok = false;
    try {
        {
            // The inner block ends before the delete because the lock is a member of the handle:
            // unlocking later would touch freed memory. The caller must let no other call use the
            // handle from here on.
            std::lock_guard<preadcard::LibraryLock> lock(reader->lock);
            ok = reader->backend->Close();
        }
        delete reader;
    } catch (...) {
        return 0;
    }
    return ok ? 1 : 0;
}

uint8_t PREADCARD_CALL PreadcardListReaders(PreadcardReader *reader, PreadcardReaderEntry *entries,
                                            uint32_t entry_size, uint32_t *count, int32_t *reason) {
    // The count goes in as the room in the array and comes out as the number of readers. It is
    // saved before being zeroed, so that every early return reports 0.
    const uint32_t room = count != nullptr ? *count : 0;
    if (count != nullptr) {
        *count = 0;
    }
    if (reason != nullptr) {
        *reason = PREADCARD_REASON_NONE;
    }
    // A multiple of 4 keeps each entry on a 4-byte boundary when the array starts on one.
    if (reader == nullptr || count == nullptr || entry_size < PREADCARD_READER_ENTRY_SIZE_1 ||
        entry_size > PREADCARD_READER_ENTRY_SIZE_MAX || entry_size % 4 != 0) {
        if (reason != nullptr) {
            *reason =
                reader == nullptr ? PREADCARD_REASON_PORT_NOT_OPEN : PREADCARD_REASON_READER_ERROR;
        }
        return 0;
    }
    try {
        std::vector<preadcard::ReaderEntry> found;
        int32_t why = PREADCARD_REASON_NONE;
        bool listed = false;
        {
            // The lock covers only the backend call, as the entries are then copied from a local
            // vector.
            std::lock_guard<preadcard::LibraryLock> lock(reader->lock);
            listed = reader->backend->List(&found, &why);
        }
        if (reason != nullptr) {
            *reason = why;
        }
        if (!listed) {
            return 0;
        }
        *count = static_cast<uint32_t>(found.size());
        // With room for 2 and 3 readers found, the call returns 0 with a count of 3 and writes no
        // entry. No readers and a non-null array return 1 with a count of 0.
        if (entries == nullptr || room < found.size()) {
            return 0;  // the number alone: the caller makes room and asks again
        }
        // Steps by the caller's entry size and not by sizeof, so a caller built with a larger
        // struct finds entry 2 at twice its own size.
        auto *bytes = reinterpret_cast<unsigned char *>(entries);
        for (size_t i = 0; i < found.size(); ++i) {
            preadcard::FillEntry(found[i],
                                 reinterpret_cast<PreadcardReaderEntry *>(
                                     bytes + i * static_cast<size_t>(entry_size)),
                                 entry_size);
        }
        return 1;
    } catch (...) {
        *count = 0;
        if (reason != nullptr) {
            *reason = PREADCARD_REASON_READER_ERROR;
        }
        return 0;
    }
}

}  // extern "C"
