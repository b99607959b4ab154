// The window's text colours. With high contrast on, Windows asks programs
// to draw in the system's colour pairs alone: text on the button face in
// the button text colour, the status line too, not in colours of their own.
#ifndef ZELVIK_UI_WIN32_CONTRAST_H
#define ZELVIK_UI_WIN32_CONTRAST_H

#include <windows.h>

namespace zelvik {

// Whether high contrast is on now (Ease of Access, or Left Alt+Left
// Shift+Print Screen).
bool HighContrastOn();

// The status line's text, on the button face: the window's own teal, or
// the button text colour under high contrast.
COLORREF StatusTextColour(bool high_contrast);

// The labels' and group boxes' text, on the button face: window text, as
// the VCL draws its labels, or its pair, button text, under high contrast.
COLORREF LabelTextColour(bool high_contrast);

}  // namespace zelvik

#endif
