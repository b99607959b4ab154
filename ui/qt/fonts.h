// The window's two fonts, which the program carries itself (ui/fonts/, cut
// by scripts/make-fonts): the window looks the same on every machine, and
// no system font is looked up for its texts.
#ifndef ZELVIK_UI_FONTS_H
#define ZELVIK_UI_FONTS_H

#include <QFont>
#include <QString>

namespace zelvik {

// The resource files of the two fonts.
extern const QString kSongFontFile;  // "Zelvik Song"
extern const QString kSansFontFile;  // "Zelvik Sans"

// Before the application object: makes an empty fontconfig configuration of
// the program's own the current one, so that fontconfig reads no system
// configuration and Qt's font database holds the two fonts alone. Where
// ZELVIK_SYSTEM_FONTCONFIG is set to a non-empty value, the system's
// configuration stays (for finding out whether a fault lies in it).
void UseOwnFontConfiguration();

// Registers the two fonts with the application; before the first window.
void InstallFonts();

// Captions of the two group boxes, where "MS Sans Serif" stood: 11 px,
// "Zelvik Sans" (Latin in a sans face, Chinese in the Song face).
QFont WindowFont();

// Buttons, labels, edits and the status panel, where "宋体" (SimSun) stood:
// 14 px, "Zelvik Song", with SimSun's half-width Latin and one-em lines.
QFont ControlFont();

}  // namespace zelvik

#endif
