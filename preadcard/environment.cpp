/*
 * Reads environment variables as UTF-8: on Windows through the wide API and a conversion,
 * elsewhere straight from getenv.
 */
#include "environment.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace preadcard {

#if defined(_WIN32)

std::wstring WideFromUtf8(const std::string &utf8) {
    // The conversion call fails on a length of 0, so empty text returns before it.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. With the size passed explicitly, the count includes no
    // terminator.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], length);
    return wide;
}

std::string Utf8FromWide(const std::wstring &wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

bool GetEnvironment(const char *name, std::string *value) {
    const std::wstring wide_name = WideFromUtf8(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return false;  // unset (an empty variable needs a size of 1)
    }
    std::wstring text(size, L'\0');
    // The size counted the terminator but this call's result does not, so the resize drops it:
    // "sim" goes from 4 characters to 3.
    text.resize(GetEnvironmentVariableW(wide_name.c_str(), &text[0], size));
    *value = Utf8FromWide(text);
    return true;
}

#else

// A variable set to nothing still returns true, with an empty value.
bool GetEnvironment(const char *name, std::string *value) {
    const char *text = std::getenv(name);
    if (text == nullptr) {
        return false;
    }
    *value = text;
    return true;
}

#endif

}  // namespace preadcard
