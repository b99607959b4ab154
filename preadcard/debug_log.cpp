#include "debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>  // std::lock_guard
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "environment.h"
#include "library_lock.h"

namespace preadcard {

namespace {

// Set at each open. Opens of handles run side by side with each other and
// with reads on other handles: the file and its name are touched only
// under this lock.
LibraryLock g_debug_lock;
std::atomic<bool> g_enabled{false};
std::FILE *g_file = nullptr;  // PREADCARD_DEBUG_FILE while it is set
std::string g_path;           // its name, UTF-8

std::FILE *OpenFile(const std::string &path, bool append) {
#if defined(_WIN32)
    // The wide name: a user folder's name need not fit the ANSI code page.
    // Not inheritable (a child of the host program would hold the file and
    // keep it from starting over) and shared for deletion and renaming, as
    // the file is on Linux.
    HANDLE handle =
        CreateFileW(WideFromUtf8(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_TEXT | _O_WRONLY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE *file = _fdopen(descriptor, "a");
    if (file == nullptr) {
        _close(descriptor);
    }
#else
    std::FILE *file = std::fopen(path.c_str(), append ? "ae" : "we");  // not for a later program
#endif
    // At the end, so that ftell gives the size (Windows' C library starts
    // an appending stream at 0 until its first write).
    if (file != nullptr) {
        std::fseek(file, 0, SEEK_END);
    }
    return file;
}

// The older copy's name goes first, then the file becomes it.
bool MoveToOlderCopy(const std::string &path) {
    const std::string older = path + ".old";
#if defined(_WIN32)
    const std::wstring from = WideFromUtf8(path);
    const std::wstring to = WideFromUtf8(older);
    _wremove(to.c_str());
    return _wrename(from.c_str(), to.c_str()) == 0;
#else
    return std::rename(path.c_str(), older.c_str()) == 0;
#endif
}

// Starts the file over once the next line would take it past the limit,
// keeping the full one as PATH.old.
void MakeRoomFor(size_t length) {
    const long size = std::ftell(g_file);
    if (size < 0 || static_cast<unsigned long>(size) + length <= kDebugFileLimit) {
        return;
    }
    std::fclose(g_file);
    // Where the file cannot be renamed (another program holds it open on
    // Windows), it starts over without the older copy.
    g_file = OpenFile(g_path, /*append=*/MoveToOlderCopy(g_path));
}

}  // namespace

bool DebugEnabled() {
    return g_enabled;
}

void SetDebugFromEnvironment() {
    std::lock_guard<LibraryLock> lock(g_debug_lock);
    if (g_file != nullptr) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    std::string value;
    const bool debug = GetEnvironment("PREADCARD_DEBUG", &value) && !value.empty();
    g_path.clear();
    if (GetEnvironment("PREADCARD_DEBUG_FILE", &g_path) && !g_path.empty()) {
        g_file = OpenFile(g_path, true);
    }
    g_enabled = debug || g_file != nullptr;
}

void DebugPrint(const char *format, ...) {
    if (!g_enabled) {
        return;
    }
    std::string line = "preadcard: ";
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t start = line.size();
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[start], static_cast<size_t>(length) + 1, format, again);
        line.resize(start + static_cast<size_t>(length));
    }
    va_end(again);
    line += '\n';
    std::lock_guard<LibraryLock> lock(g_debug_lock);
    if (g_file != nullptr) {
        MakeRoomFor(line.size());
    }
    std::FILE *out = g_file != nullptr ? g_file : stderr;
    std::fputs(line.c_str(), out);
    std::fflush(out);  // each line is there at once, even if the program then ends
}

}  // namespace preadcard
