#include "fonts.h"

#include <cstdlib>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

#include "ui/window_layout.h"

namespace zelvik {

const QString kSongFontFile = QStringLiteral(":/fonts/ZelvikSong.otf");
const QString kSansFontFile = QStringLiteral(":/fonts/ZelvikSans.otf");

void UseOwnFontConfiguration() {
    const char *system = std::getenv("ZELVIK_SYSTEM_FONTCONFIG");
    if (system != nullptr && *system != '\0') {
        return;
    }
    // Qt's first FcInit() then finds a configuration in place and loads none
    // (parsing /etc/fonts and its conf.d was a third of the start-up).
    FcConfig *config = FcConfigCreate();
    if (config == nullptr) {
        return;  // fontconfig's own then, as without this
    }
    FcConfigSetCurrent(config);  // fontconfig keeps its own reference
    FcConfigDestroy(config);
}

void InstallFonts() {
    for (const QString &file : {kSongFontFile, kSansFontFile}) {
        if (QFontDatabase::addApplicationFont(file) < 0) {
            qWarning("zelvik: the font %s did not load", qPrintable(file));
        }
    }
    // The default for widgets before they get their own font: no system
    // font is loaded for them either.
    QApplication::setFont(ControlFont());
}

// One family each: a list would make Qt look up the later names on the
// system, and the one family holds every character the window shows. The
// hinting is the program's too (light, as most desktops set it), so that the
// machine's font settings do not change how the glyphs fall on the pixels.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QString::fromUtf8(kWindowFontStandIn)});
    font.setPixelSize(kWindowFontPixels);
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QFont ControlFont() {
    QFont font;
    font.setFamilies({QString::fromUtf8(kControlFontStandIn)});
    font.setPixelSize(kControlFontPixels);
    font.setStyleHint(QFont::Serif);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

}  // namespace zelvik
