/*
 * Copies one variable of the process environment into the caller's string; an unset one leaves
 * that string untouched, while an empty one counts as set.
 */
#include "environment.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace preadcard {

#if defined(_WIN32)

bool GetEnvironment(const char *name, std::string *value) {
    const std::wstring wide_name = WideFromUtf8(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return false;  // unset (an empty variable needs a size of 1)
    }
    std::wstring text(size, L'\0');
    // The size asked for first counts the terminating null, this call's result does not: "abc"
    // gives 4, then 3, which cuts the null off.
    text.resize(GetEnvironmentVariableW(wide_name.c_str(), &text[0], size));
    *value = Utf8FromWide(text);
    return true;
}

#else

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
