// preadcard-read: the card number on standard output, for scripts, through
// the reader library's three functions (so through whatever reader
// PREADCARD_READER chooses).
//   preadcard-read [--format text|csv|json]           read once
//   preadcard-read --watch [--format text|csv|json]   one record per card laid down
// Exit status: 0 a number was printed (or --watch ended on a signal), 1 no
// card, 2 a bad option, 3 the read failed, 4 the port did not open (its
// port value on standard error), 5 standard output could not be written.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "preadcard/preadcard.h"
#include "tools/card_record.h"
#include "tools/port_failure.h"

namespace {

enum Status {
    kRead = 0,
    kNoCard = 1,
    kUsage = 2,
    kReadFailed = 3,
    kPortFailed = 4,
    kOutputFailed = 5,
};

// How often --watch asks the reader.
constexpr int kPollMilliseconds = 150;

const char kUsageLine[] = "usage: preadcard-read [--watch] [--format text|csv|json]\n";

volatile std::sig_atomic_t g_stop = 0;

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_stop = 1;
    return TRUE;  // the loop closes the port and ends
}

void CatchStopSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void Pause() {
    Sleep(kPollMilliseconds);
}
#else
void OnStopSignal(int) {
    g_stop = 1;
}

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;  // no SA_RESTART: the pause ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Pause() {
    timespec pause = {0, kPollMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}
#endif

// Writes and flushes; false when standard output is gone. A reader that
// went away (a closed pipe) ends the program without a word.
bool Write(const std::string &text) {
    if (text.empty()) {
        return true;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return true;
    }
    if (errno != EPIPE) {
        std::fprintf(stderr, "preadcard-read: cannot write to standard output: %s\n",
                     std::strerror(errno));
    }
    return false;
}

bool OpenPort(int32_t *port) {
    *port = 0;
    if (GetReadCardPort(port) != 0) {
        return true;
    }
    std::fprintf(stderr,
                 "preadcard-read: the port did not open: %d (%s); PREADCARD_DEBUG=1 tells more\n",
                 static_cast<int>(*port), zelvik::PortFailureWords(*port));
    return false;
}

int ReadOnce(zelvik::RecordFormat format) {
    int32_t port = 0;
    if (!OpenPort(&port)) {
        return kPortFailed;
    }
    uint32_t number = 0;
    uint32_t extra = 0;
    const bool read = ReadIdCard(&number, &extra) != 0;
    CloseReadCardPort();
    if (!read) {
        std::fprintf(stderr, "preadcard-read: the read failed\n");
        return kReadFailed;
    }
    if (number == 0) {
        std::fprintf(stderr, "preadcard-read: no card on the reader\n");
        return kNoCard;
    }
    const bool written =
        Write(zelvik::RecordHeader(format)) && Write(zelvik::FormatRecord(format, number, port));
    return written ? kRead : kOutputFailed;
}

// One record for each card laid down: the same card again only after it
// has been lifted (a read of "no card"). A failed read changes nothing.
int Watch(zelvik::RecordFormat format) {
    CatchStopSignals();
    int32_t port = 0;
    if (!OpenPort(&port)) {
        return kPortFailed;
    }
    int status = Write(zelvik::RecordHeader(format)) ? kRead : kOutputFailed;
    uint32_t shown = 0;
    while (status == kRead && g_stop == 0) {
        uint32_t number = 0;
        uint32_t extra = 0;
        if (ReadIdCard(&number, &extra) != 0) {
            if (number != 0 && number != shown &&
                !Write(zelvik::FormatRecord(format, number, port))) {
                status = kOutputFailed;
            }
            shown = number;
        }
        if (status == kRead && g_stop == 0) {
            Pause();
        }
    }
    CloseReadCardPort();
    return status;
}

#if defined(_WIN32)
// From here on every DLL that the process loads by name, and their own
// imports, come from System32 only: a DLL planted beside the program (a
// download folder) is never taken for a system one. PReadcardDll.dll, bound
// when the program loaded, was found beside it. SetDefaultDllDirectories is
// looked up: Windows 7 has it only with its update KB2533623.
void LoadDllsFromSystem32Only() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    const auto set_directories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                    "SetDefaultDllDirectories")));
    if (set_directories != nullptr) {
        set_directories(0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
    }
}
#endif

}  // namespace

int main(int argc, char *argv[]) {
#if defined(_WIN32)
    LoadDllsFromSystem32Only();
#else
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
#endif
    bool watch = false;
    zelvik::RecordFormat format = zelvik::RecordFormat::kText;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string format_name;
        if (argument == "--watch") {
            watch = true;
            continue;
        }
        if (argument == "--help") {
            return Write(kUsageLine) ? 0 : kOutputFailed;
        }
        if (argument == "--format" && i + 1 < argc) {
            format_name = argv[++i];
        } else if (argument.rfind("--format=", 0) == 0) {
            format_name = argument.substr(9);
        } else {
            std::fprintf(stderr, "preadcard-read: unknown option: %s\n%s", argument.c_str(),
                         kUsageLine);
            return kUsage;
        }
        if (!zelvik::ParseRecordFormat(format_name, &format)) {
            std::fprintf(stderr, "preadcard-read: unknown format: %s (text, csv or json)\n%s",
                         format_name.c_str(), kUsageLine);
            return kUsage;
        }
    }
    return watch ? Watch(format) : ReadOnce(format);
}
