// The Windows programs' texts are UTF-8; the W API's are UTF-16. One pair
// of conversions for the reader library, the Win32 front end and the
// command-line companion, which each link this part (windows/) statically.
#ifndef ZELVIK_WINDOWS_UTF16_H
#define ZELVIK_WINDOWS_UTF16_H

#include <string>

namespace win32 {

// Invalid input becomes U+FFFD, as MultiByteToWideChar and
// WideCharToMultiByte make it.
std::wstring WideFromUtf8(const std::string &utf8);
std::string Utf8FromWide(const std::wstring &wide);

}  // namespace win32

#endif
