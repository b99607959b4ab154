// The library's settings from the environment, as UTF-8 on every platform.
#ifndef PREADCARD_ENVIRONMENT_H
#define PREADCARD_ENVIRONMENT_H

#include <string>

#if defined(_WIN32)
#include "windows/utf16.h"
#endif

namespace preadcard {

// Writes the variable's text and returns true when it is set. On Windows it
// is read through the wide API, so that a reader's name in
// PREADCARD_READER=pcsc:TEXT may lie outside the ANSI code page.
bool GetEnvironment(const char *name, std::string *value);

#if defined(_WIN32)
// UTF-8 and Windows' UTF-16, as every Windows program of ours converts them.
using win32::Utf8FromWide;
using win32::WideFromUtf8;
#endif

}  // namespace preadcard

#endif
