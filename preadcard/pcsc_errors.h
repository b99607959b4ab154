// The one place where PC/SC result codes become the library's numbers.
#ifndef PREADCARD_PCSC_ERRORS_H
#define PREADCARD_PCSC_ERRORS_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <PCSC/wintypes.h>
#endif

#include <cstdint>

namespace preadcard {

// The port value that reports a failed open with this PC/SC result.
int32_t PortFailureFor(LONG rv);

// Writes "preadcard: <call>: <PC/SC name of rv> (0x...)" to standard error
// when PREADCARD_DEBUG is set to a non-empty value; otherwise nothing.
void DebugLog(const char *call, LONG rv);

}  // namespace preadcard

#endif
