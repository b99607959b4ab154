// The program's texts are UTF-8; the W API's are UTF-16.
#ifndef ZELVIK_UI_WIN32_TEXT_H
#define ZELVIK_UI_WIN32_TEXT_H

#include <string>

#include "windows/utf16.h"

namespace zelvik {

inline std::wstring Widen(const std::string &utf8) {
    return win32::WideFromUtf8(utf8);
}

}  // namespace zelvik

#endif
