// The program's texts are UTF-8; the W API's are UTF-16.
#ifndef ZELVIK_UI_WIN32_TEXT_H
#define ZELVIK_UI_WIN32_TEXT_H

#include <string>

namespace zelvik {

std::wstring Widen(const std::string &utf8);

}  // namespace zelvik

#endif
