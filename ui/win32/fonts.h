// The window's two fonts on Windows: "宋体" (SimSun) at 14 px for the
// controls and "MS Sans Serif" at 11 px for the group boxes' captions where
// Windows has both; elsewhere (Wine has neither) the program's own Zelvik
// Song and Zelvik Sans, loaded from the executable's resources.
#ifndef ZELVIK_UI_WIN32_FONTS_H
#define ZELVIK_UI_WIN32_FONTS_H

#include <windows.h>

namespace zelvik {

struct WindowFonts {
    HFONT window = nullptr;   // group boxes' captions
    HFONT control = nullptr;  // buttons, labels, edits, the status panel
};

// Fonts at `dpi` pixels per inch; the caller deletes them (DeleteFonts).
WindowFonts MakeFonts(UINT dpi);
void DeleteFonts(WindowFonts *fonts);

}  // namespace zelvik

#endif
