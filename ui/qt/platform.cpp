#include "platform.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zelvik {

namespace {

// The window system plugins that the user chose (QT_QPA_PLATFORM, or
// -platform, which Qt takes over it), "" where none was chosen.
QString ChosenPlatform(int argc, char **argv) {
    QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        const bool spaced =
            std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
        if (spaced && i + 1 < argc) {
            chosen = QString::fromLocal8Bit(argv[i + 1]);
        } else if (std::strncmp(argv[i], "-platform=", 10) == 0) {
            chosen = QString::fromLocal8Bit(argv[i] + 10);
        } else if (std::strncmp(argv[i], "--platform=", 11) == 0) {
            chosen = QString::fromLocal8Bit(argv[i] + 11);
        } else if (spaced) {
            chosen = QStringLiteral("?");  // Qt will say that the name is missing
        }
    }
    return chosen;
}

bool PlatformChosen(int argc, char **argv) {
    return !ChosenPlatform(argc, argv).isEmpty();
}

// Whether every plugin to be tried needs a display server: xcb and the
// Wayland ones (Qt's own choice always does). offscreen, vnc or a plugin
// that does not exist fail for reasons of their own.
bool NeedsDisplayServer(const QString &platforms) {
    const QStringList names = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::all_of(names.begin(), names.end(), [](const QString &entry) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    });
}

// The display libraries are looked up at run time: only a start that has
// already failed pays for them, and a machine without one has no such
// display. Each is asked as Qt's own plugin asks it.

// Whether an X server answers at DISPLAY (libxcb's xcb_connect).
bool XServerAnswers() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return false;
    }
    void *xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) {
        return false;
    }
    using Connect = void *(*)(const char *, int *);
    using HasError = int (*)(void *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool answers = false;
    if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
        void *connection = connect(nullptr, nullptr);
        answers = connection != nullptr && has_error(connection) == 0;
        disconnect(connection);  // a failed connection too
    }
    dlclose(xcb);
    return answers;
}

// Whether a Wayland compositor answers at WAYLAND_DISPLAY, or at wayland-0
// where that is unset (libwayland-client's wl_display_connect).
bool WaylandCompositorAnswers() {
    void *wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (wayland == nullptr) {
        return false;
    }
    using Connect = void *(*)(const char *);
    using Disconnect = void (*)(void *);
    const auto connect = reinterpret_cast<Connect>(dlsym(wayland, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(wayland, "wl_display_disconnect"));
    bool answers = false;
    if (connect != nullptr && disconnect != nullptr) {
        void *display = connect(nullptr);
        answers = display != nullptr;
        if (display != nullptr) {
            disconnect(display);
        }
    }
    dlclose(wayland);
    return answers;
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
// Whether Qt's failure to start may be a display that is not there.
bool g_display_needed = false;

void ReleaseHeld() {
    for (const HeldMessage &message : g_held) {
        g_previous_handler(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category),
                           message.text);
    }
    g_held.clear();
}

// Qt's message text is never matched (it may be translated, and changes):
// at a fatal message the display connection itself is asked.
void WatchHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtFatalMsg) {
        g_held.push_back({type, context.category, text});
        return;
    }
    if (g_display_needed && !XServerAnswers() && !WaylandCompositorAnswers()) {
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
    g_display_needed = NeedsDisplayServer(ChosenPlatform(argc, argv));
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
