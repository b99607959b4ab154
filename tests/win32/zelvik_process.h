// Starts Zelvik.exe under test and reaches its window from outside, as a
// screen reader or an automation tool does: window classes, texts through
// WM_GETTEXT, rectangles, clicks with BM_CLICK and the keyboard through
// SendInput.
#ifndef ZELVIK_TESTS_WIN32_ZELVIK_PROCESS_H
#define ZELVIK_TESTS_WIN32_ZELVIK_PROCESS_H

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/window_layout.h"

// The window's controls, by their place in creation order; each one's
// control ID is 100 plus that place.
using Control = zelvik::ControlId;
using zelvik::btn2;
using zelvik::btn3;
using zelvik::btn6;
using zelvik::edt_D_bin;
using zelvik::edt_D_HEX;
using zelvik::edt_X_Bin;
using zelvik::edt_X_HEX;
using zelvik::GroupBox1;
using zelvik::grp1;
using zelvik::Label1;
using zelvik::Label2;
using zelvik::Label3;
using zelvik::Label6;
using zelvik::pnl_info;

using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

class ZelvikProcess {
  public:
    // Starts `exe` with the variables set, and waits for its main window.
    ZelvikProcess(const std::wstring &exe, const Environment &environment);
    ~ZelvikProcess();

    bool HasWindow() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    HWND Get(Control control) const;
    static std::wstring Text(HWND window);
    std::wstring Text(Control control) const { return Text(Get(control)); }
    // BM_CLICK, and back when the command has run.
    void Click(Control button) const;
    HWND Focus() const;
    // Waits until the focus is on `control`; false after two seconds.
    bool WaitForFocus(Control control) const;
    // A message box of the process, or nullptr.
    HWND FindMessageBox() const;
    // Closes the window; true when the process ended.
    bool Close();
    DWORD ExitCode() const;

  private:
    PROCESS_INFORMATION info_ = {};
    HWND window_ = nullptr;
};

// Starts `exe` and waits for it to end; its exit code, or STILL_ACTIVE.
DWORD RunToEnd(const std::wstring &exe, DWORD milliseconds);

// Presses and lets go of a key, with Shift held when asked.
void PressKey(WORD key, bool shift = false);

// A control's rectangle in its parent's client coordinates.
RECT RectInParent(HWND control);

std::wstring ClassOf(HWND window);

// A visible top-level window of the process with that class, or nullptr.
HWND FindProcessWindow(DWORD process, const wchar_t *window_class);

// Copies a file; false when it fails.
bool CopyInto(const std::wstring &from, const std::wstring &folder, const std::wstring &name);

#endif
