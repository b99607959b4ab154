// The one place where PC/SC result codes become the library's numbers and
// names.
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

// The constant's name of a PC/SC result ("SCARD_E_NO_SMARTCARD"), the same
// on every platform; a result that is not in the table gets a plain
// "PC/SC result".
const char *ResultName(LONG rv);

// What a refused program is told, in the debug line and by preadcard-read.
extern const char kServiceRefused[];

// Whether a result says that the context is gone with its service: the
// service stopped or restarted since the context was made (on Windows also
// ERROR_INVALID_HANDLE, its answer for a context whose service shut down).
bool ContextLost(LONG rv);

// Why a read failed with this result (a PREADCARD_REASON_... value).
int32_t ReasonFor(LONG rv);

// Whether SCardConnect's result says that the reader is empty: pcsc-lite
// answers SCARD_E_NO_SMARTCARD, Windows SCARD_W_REMOVED_CARD.
bool ReaderEmpty(LONG rv);

// Writes "preadcard: <call>: <name of rv> (0x...)" to the debug output (see
// debug_log.h) when debugging is on; otherwise nothing.
void DebugLog(const char *call, LONG rv);

}  // namespace preadcard

#endif
