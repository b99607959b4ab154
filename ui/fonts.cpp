/*
 * Builds two fonts from ordered family lists, sized in pixels so that logical DPI leaves them
 * alone.
 */
#include "fonts.h"

#include <QStringList>

namespace zelvik {

QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("AR PL UMing CN")});
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont ControlFont() {
    QFont font;
    // SimSun goes by either name, and which one matches can depend on the locale.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("AR PL UMing CN"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(14);
    font.setStyleHint(QFont::Serif);
    return font;
}

}  // namespace zelvik
