// The library's settings from the environment, as UTF-8 on every platform.
#ifndef PREADCARD_ENVIRONMENT_H
#define PREADCARD_ENVIRONMENT_H

#include <string>

namespace preadcard {

// Writes the variable's text and returns true when it is set. On Windows it
// is read through the wide API, so that a reader's name in
// PREADCARD_READER=pcsc:TEXT may lie outside the ANSI code page.
bool GetEnvironment(const char *name, std::string *value);

#if defined(_WIN32)
// UTF-8 and Windows' UTF-16. (The Win32 front end has its own Widen: the
// library and the front ends share nothing below them.)
std::wstring WideFromUtf8(const std::string &utf8);
std::string Utf8FromWide(const std::wstring &wide);
#endif

}  // namespace preadcard

#endif
