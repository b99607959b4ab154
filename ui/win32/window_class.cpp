#include "window_class.h"

#include "application.h"

namespace zelvik {

void RegisterWindowClass(const WindowClass &window_class) {
    WNDCLASSEXW registered = {};
    registered.cbSize = sizeof(registered);
    registered.style = window_class.style;
    registered.lpfnWndProc = window_class.procedure;
    registered.cbWndExtra = window_class.extra_bytes;
    registered.hInstance = GetModuleHandleW(nullptr);
    registered.hIcon = window_class.icon;
    // IDC_ARROW, whose macro is the ANSI form in a build without UNICODE.
    registered.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    registered.hbrBackground = window_class.background;
    registered.lpszClassName = window_class.name;
    if (RegisterClassExW(&registered) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        FailedToStart(L"a window class was not registered");
    }
}

}  // namespace zelvik
