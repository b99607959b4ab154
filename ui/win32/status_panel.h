// The status panel, a window class of the program's own ("TPanel"): the
// button face in a raised one-pixel bevel with its text centred in teal.
// Its window text is its caption, so WM_GETTEXT reads the status line as a
// screen reader does. Each new text is announced: a name-change event, and
// a polite live region, which screen readers speak without moving the focus.
#ifndef ZELVIK_UI_WIN32_STATUS_PANEL_H
#define ZELVIK_UI_WIN32_STATUS_PANEL_H

#include <windows.h>

namespace zelvik {

extern const wchar_t kStatusPanelClass[];

// Registers the class once for the process.
void RegisterStatusPanelClass();

// Marks the panel as a polite live region for screen readers (UI
// Automation's LiveSetting, through the accessibility property service).
void MarkAsLiveRegion(HWND panel);

}  // namespace zelvik

#endif
