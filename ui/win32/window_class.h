// The program's own window classes (the application's window, the main
// window, the status panel), registered one way.
#ifndef ZELVIK_UI_WIN32_WINDOW_CLASS_H
#define ZELVIK_UI_WIN32_WINDOW_CLASS_H

#include <windows.h>

namespace zelvik {

struct WindowClass {
    const wchar_t *name;
    WNDPROC procedure;
    UINT style = 0;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
    int extra_bytes = 0;  // per window, for the procedure's own use
};

// Registers the class in the program's module, with the arrow cursor.
void RegisterWindowClass(const WindowClass &window_class);

}  // namespace zelvik

#endif
