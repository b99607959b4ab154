/*
 * Reads the high-contrast state and the system colours afresh on each call, caching nothing, so a
 * repaint picks up a changed scheme.
 */
#include "contrast.h"

#include "ui/window_layout.h"

namespace zelvik {

bool HighContrastOn() {
    HIGHCONTRASTW contrast = {};
    // The call needs the structure's size set beforehand; a failed query counts as off.
    contrast.cbSize = sizeof(contrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

COLORREF StatusTextColour(bool high_contrast) {
    return high_contrast ? GetSysColor(COLOR_BTNTEXT)
                         : RGB(kPanelTextRed, kPanelTextGreen, kPanelTextBlue);
}

COLORREF LabelTextColour(bool high_contrast) {
    return GetSysColor(high_contrast ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
}

}  // namespace zelvik
