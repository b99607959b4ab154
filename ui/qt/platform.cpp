#include "platform.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstring>

namespace zelvik {

void PreferX11WhereOffered(int argc, char **argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return;  // the user's choice
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 ||
            std::strncmp(argv[i], "--platform=", 11) == 0) {
            return;
        }
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;  // no X server: Wayland or whatever Qt finds
    }
    // X11 first; Wayland where the X server does not answer after all.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
}

}  // namespace zelvik
