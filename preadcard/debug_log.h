// The library's debug lines, for finding out why a reader gives no number:
//   PREADCARD_DEBUG=1          lines on standard error
//   PREADCARD_DEBUG_FILE=PATH  lines appended to the file PATH (for a
//                              program without a console, on Windows above
//                              all); implies PREADCARD_DEBUG. The file stays
//                              at most kDebugFileLimit bytes: a line that
//                              would take it past starts it over, the full
//                              one kept as PATH.old (the one before that
//                              goes).
// Both are read at each open.
#ifndef PREADCARD_DEBUG_LOG_H
#define PREADCARD_DEBUG_LOG_H

#include <cstddef>

namespace preadcard {

// 1 MiB: with PATH.old, a debug file never takes more than 2 MiB.
constexpr size_t kDebugFileLimit = 1024 * 1024;

// Reads the two variables; each open calls it (the port's and every
// handle's, from any thread: the debug output has a lock of its own).
void SetDebugFromEnvironment();

// Whether debugging is on: a debug line may cost a request to the reader.
bool DebugEnabled();

// Writes "preadcard: " and the formatted text, and a newline, to the debug
// output when debugging is on; otherwise nothing.
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace preadcard

#endif
