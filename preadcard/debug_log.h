// PREADCARD_DEBUG: when set to a non-empty value, the backends name each
// failing call to their reader stack on standard error.
#ifndef PREADCARD_DEBUG_LOG_H
#define PREADCARD_DEBUG_LOG_H

namespace preadcard {

// Reads PREADCARD_DEBUG; each open calls it.
void SetDebugFromEnvironment();

// Writes "preadcard: " and the formatted text, and a newline, to standard
// error when debugging is on; otherwise nothing.
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace preadcard

#endif
