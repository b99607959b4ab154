#include "backends.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

#include "debug_log.h"
#include "environment.h"
#include "preadcard.h"

namespace preadcard {

const BackendKind kBackends[] = {
    {"", false, MakeAutoReader},
    {"pcsc", true, MakePcscReader},
#if defined(PREADCARD_WITH_LIBNFC)
    {"nfc", true, MakeNfcReader},
#endif
    {"sim", true, MakeSimReader},
};
const size_t kBackendCount = sizeof(kBackends) / sizeof(kBackends[0]);

ReaderSetting ParseReaderSetting(const char *value) {
    const std::string text = value != nullptr ? value : "";
    ReaderSetting setting;
    if (text.empty()) {
        setting.backend = &kBackends[0];
        return setting;
    }
    const size_t colon = text.find(':');
    const std::string prefix = text.substr(0, colon);
    for (size_t i = 1; i < kBackendCount; ++i) {
        if (prefix != kBackends[i].prefix) {
            continue;
        }
        if (colon == std::string::npos) {
            setting.backend = &kBackends[i];
        } else if (colon + 1 < text.size() && kBackends[i].takes_argument) {
            setting.backend = &kBackends[i];
            setting.argument = text.substr(colon + 1);
        }
        break;
    }
    return setting;
}

#if defined(_WIN32)
// An auto-reset event: set by Cancel, taken by the pause that it ends.
struct Pause::State {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

bool Pause::Sleep(uint32_t ms) {
    if (state_->event == nullptr) {
        ::Sleep(ms);
        return true;
    }
    return WaitForSingleObject(state_->event, ms) == WAIT_TIMEOUT;
}

void Pause::Cancel() {
    if (state_->event != nullptr) {
        SetEvent(state_->event);
    }
}

bool Pause::Cancelled() {
    return state_->event != nullptr && WaitForSingleObject(state_->event, 0) == WAIT_OBJECT_0;
}

Pause::~Pause() {
    if (state_->event != nullptr) {
        CloseHandle(state_->event);
    }
    delete state_;
}
#else
struct Pause::State {
    std::mutex lock;
    std::condition_variable woken;
    bool cancelled = false;
};

bool Pause::Sleep(uint32_t ms) {
    std::unique_lock<std::mutex> hold(state_->lock);
    const bool cancelled = state_->woken.wait_for(hold, std::chrono::milliseconds(ms),
                                                  [this] { return state_->cancelled; });
    state_->cancelled = false;
    return !cancelled;
}

void Pause::Cancel() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->cancelled = true;
    }
    state_->woken.notify_all();
}

bool Pause::Cancelled() {
    std::lock_guard<std::mutex> hold(state_->lock);
    const bool cancelled = state_->cancelled;
    state_->cancelled = false;
    return cancelled;
}

Pause::~Pause() {
    delete state_;
}
#endif

Pause::Pause() : state_(new State) {}

std::unique_ptr<Backend> OpenBackend(const char *setting, int32_t *port) {
    SetDebugFromEnvironment();
    std::string text;
    const char *value = setting;
    if (value == nullptr) {
        value = GetEnvironment("PREADCARD_READER", &text) ? text.c_str() : nullptr;
    }
    const ReaderSetting parsed = ParseReaderSetting(value);
    std::unique_ptr<Backend> backend;
    if (parsed.backend != nullptr) {
        backend = parsed.backend->make(parsed.argument);
    }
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

}  // namespace preadcard
