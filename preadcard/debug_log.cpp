#include "debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#endif

namespace preadcard {

namespace {

// Set at each open, under the library's lock.
bool g_enabled = false;
std::FILE *g_file = nullptr;  // PREADCARD_DEBUG_FILE while it is set

// The file named by PREADCARD_DEBUG_FILE, opened for appending, or nullptr.
std::FILE *OpenDebugFile() {
#if defined(_WIN32)
    // The wide variable and name: a user folder's name need not fit the
    // ANSI code page.
    const DWORD size = GetEnvironmentVariableW(L"PREADCARD_DEBUG_FILE", nullptr, 0);
    if (size <= 1) {
        return nullptr;
    }
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PREADCARD_DEBUG_FILE", &path[0], size));
    return _wfopen(path.c_str(), L"a");
#else
    const char *path = std::getenv("PREADCARD_DEBUG_FILE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    return std::fopen(path, "ae");  // not handed on to a program started later
#endif
}

}  // namespace

bool DebugEnabled() {
    return g_enabled;
}

void SetDebugFromEnvironment() {
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    const char *value = std::getenv("PREADCARD_DEBUG");
    g_file = OpenDebugFile();
    g_enabled = (value != nullptr && *value != '\0') || g_file != nullptr;
}

void DebugPrint(const char *format, ...) {
    if (!g_enabled) {
        return;
    }
    std::FILE *out = g_file != nullptr ? g_file : stderr;
    std::fputs("preadcard: ", out);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fflush(out);  // each line is there at once, even if the program then ends
}

}  // namespace preadcard
