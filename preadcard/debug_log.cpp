#include "debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace preadcard {

namespace {

bool DebugEnabled() {
    static const bool enabled = [] {
        const char *value = std::getenv("PREADCARD_DEBUG");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}

}  // namespace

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
