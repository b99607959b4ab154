#include "tools/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "windows/utf16.h"
#else
#include <poll.h>
#include <sys/stat.h>
#endif

namespace zelvik {

volatile std::sig_atomic_t g_stop = 0;

namespace {

#if defined(_WIN32)
// Ctrl+C counts as SIGINT, as a POSIX shell would report it; Ctrl+Break,
// the console closed, the user logging off and shutdown as SIGTERM.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    g_stop = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    return TRUE;  // the loop closes the port and ends
}

// UTF-8 text for a console goes to it as UTF-16, whatever its code page;
// a file or a pipe gets the UTF-8 bytes. False with errno set when it
// could not be written.
bool WriteText(std::FILE *stream, const std::string &text) {
    HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
               std::fflush(stream) == 0;
    }
    std::fflush(stream);
    const std::wstring wide = win32::WideFromUtf8(text);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) ==
        0) {
        errno = EIO;  // WriteConsoleW tells GetLastError, never errno
        return false;
    }
    return true;
}
#else
void OnStopSignal(int signal) {
    g_stop = signal;
}

bool WriteText(std::FILE *stream, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}
#endif

}  // namespace

#if defined(_WIN32)
void CatchStopSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void IgnoreClosedPipes() {}

// Whether standard output is a pipe that nobody reads any more: a write of
// no bytes fails there.
bool OutputClosed() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static const bool is_pipe = GetFileType(output) == FILE_TYPE_PIPE;
    if (!is_pipe) {
        return false;
    }
    DWORD written = 0;
    return !WriteFile(output, "", 0, &written, nullptr) &&
           (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE);
}
#else
void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;  // no SA_RESTART: the pause ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void IgnoreClosedPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

// Poll says so on the writing end without writing. A file or a terminal is
// never asked: one look at what standard output is, not a call at every
// poll.
bool OutputClosed() {
    static const bool can_close = [] {
        struct stat output = {};
        return fstat(1, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
    }();
    pollfd output = {1, 0, 0};
    return can_close && poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}
#endif

bool Write(const std::string &text) {
    if (text.empty()) {
        return true;
    }
    errno = 0;
    if (WriteText(stdout, text)) {
        return true;
    }
    if (errno != EPIPE) {
        std::fprintf(stderr, "preadcard-read: cannot write to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
    }
    return false;
}

void Say(const std::string &line) {
    WriteText(stderr, line + "\n");
}

}  // namespace zelvik
