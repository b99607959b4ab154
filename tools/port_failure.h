// What a failed open's port value means, in the words of the README's table
// of failure numbers, for preadcard-read's message.
#ifndef ZELVIK_TOOLS_PORT_FAILURE_H
#define ZELVIK_TOOLS_PORT_FAILURE_H

#include <cstdint>

namespace zelvik {

// The meaning of a failure value of GetReadCardPort; "an unknown failure"
// for a value that the library does not declare.
const char *PortFailureWords(int32_t port);

}  // namespace zelvik

#endif
