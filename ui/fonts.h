// The window's two fonts. The named Windows families come first; the
// Debian stand-ins after them also serve as per-glyph fallbacks, so that
// Chinese captions in the Latin window font still find their glyphs.
#ifndef ZELVIK_UI_FONTS_H
#define ZELVIK_UI_FONTS_H

#include <QFont>

namespace zelvik {

// Captions of the two group boxes: "MS Sans Serif", 11 px.
QFont WindowFont();

// Buttons, labels, edits and the status panel: "宋体" (SimSun), 14 px.
QFont ControlFont();

}  // namespace zelvik

#endif
