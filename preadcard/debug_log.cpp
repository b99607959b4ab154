#include "debug_log.h"

#include <cstdlib>

namespace preadcard {

bool DebugEnabled() {
    static const bool enabled = [] {
        const char *value = std::getenv("PREADCARD_DEBUG");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}

}  // namespace preadcard
