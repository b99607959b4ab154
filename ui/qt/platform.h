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

}  // namespace zelvik

#endif
