/*
 * Converts in two passes: the first measures, the second fills a string of that length.
 */
#include "text.h"

#include <windows.h>

namespace zelvik {

std::wstring Widen(const std::string &utf8) {
    // MultiByteToWideChar rejects a zero length, so empty text returns early.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

}  // namespace zelvik
