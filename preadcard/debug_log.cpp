#include "debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace preadcard {

namespace {

bool g_enabled = false;  // set at each open, under the library's lock

bool DebugEnabled() {
    return g_enabled;
}

}  // namespace

void SetDebugFromEnvironment() {
    const char *value = std::getenv("PREADCARD_DEBUG");
    g_enabled = value != nullptr && *value != '\0';
}

void DebugPrint(const char *format, ...) {
    if (!DebugEnabled()) {
        return;
    }
    std::fputs("preadcard: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace preadcard
