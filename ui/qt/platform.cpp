#include "platform.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zelvik {

namespace {

// Whether the user chose Qt's window system plugin.
bool PlatformChosen(int argc, char **argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0 ||
            std::strncmp(argv[i], "--platform=", 11) == 0) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void EndWithoutDisplay() {
    std::fputs(
        "zelvik: needs a graphical display, and neither DISPLAY nor WAYLAND_DISPLAY "
        "reaches one\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(kNoDisplayStatus);
}

// While the application object is made: Qt's messages, held back until it
// is known whether they end in "no display".
QtMessageHandler g_previous_handler = nullptr;
struct HeldMessage {
    QtMsgType type;
    const char *category;  // Qt's categories are static
    QString text;
};
std::vector<HeldMessage> g_held;
bool g_no_display_seen = false;

void ReleaseHeld() {
    for (const HeldMessage &message : g_held) {
        g_previous_handler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category),
                           message.text);
    }
    g_held.clear();
}

void WatchHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtFatalMsg) {
        // xcb's and Wayland's words for a display that is not there.
        if (text.contains(QLatin1String("could not connect to display")) ||
            text.contains(QLatin1String("Failed to create wl_display"))) {
            g_no_display_seen = true;
        }
        g_held.push_back({type, context.category, text});
        return;
    }
    if (g_no_display_seen && text.contains(QLatin1String("platform plugin"))) {
        EndWithoutDisplay();
    }
    ReleaseHeld();
    g_previous_handler(type, context, text);
}

}  // namespace

void WatchForNoDisplay(int argc, char **argv) {
    if (!PlatformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        EndWithoutDisplay();
    }
    g_previous_handler = qInstallMessageHandler(WatchHandler);
}

void EndDisplayWatch() {
    qInstallMessageHandler(g_previous_handler);
    ReleaseHeld();
}

void PreferX11WhereOffered(int argc, char **argv) {
    if (PlatformChosen(argc, argv)) {
        return;  // the user's choice
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;  // no X server: Wayland or whatever Qt finds
    }
    // X11 first; Wayland where the X server does not answer after all.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
}

}  // namespace zelvik
