// Which of Qt's window system plugins the program uses.
#ifndef ZELVIK_UI_PLATFORM_H
#define ZELVIK_UI_PLATFORM_H

namespace zelvik {

// On a Wayland desktop that also offers X11 (XWayland), runs the window
// through X11 unless the user chose a platform (QT_QPA_PLATFORM, -platform):
// there the window keeps its title bar with the close button only, and is
// centred on the screen, which Wayland leaves to the compositor. Without an
// X server, Qt's own choice stands. Call before the application object.
void PreferX11WhereOffered(int argc, char **argv);

// The exit status of a program started without a graphical display.
constexpr int kNoDisplayStatus = 3;

// Started without a graphical display (over SSH, say), the program says so
// in one line on standard error and ends with kNoDisplayStatus, in place of
// Qt's abort: at once where neither DISPLAY nor WAYLAND_DISPLAY is set and
// no platform was chosen, otherwise when Qt fails to start its window
// system plugin (xcb or Wayland, Qt's choice or the user's) and neither an
// X server at DISPLAY nor a Wayland compositor answers a connection of
// our own. Another failure (a plugin that is missing, offscreen's) keeps
// Qt's own message. Call before the application object, and
// EndDisplayWatch once it is made.
void WatchForNoDisplay(int argc, char **argv);
void EndDisplayWatch();

}  // namespace zelvik

#endif
