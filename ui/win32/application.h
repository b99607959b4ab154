// The application object, as the VCL's: named after the executable, with a
// zero-sized application window that holds the task-bar button under that
// title and owns the main window; the message loop; the error box.
#ifndef ZELVIK_UI_WIN32_APPLICATION_H
#define ZELVIK_UI_WIN32_APPLICATION_H

#include <windows.h>

#include <exception>
#include <string>

namespace zelvik {

// What the message loop needs of the main window: its handle, and showing
// it centred and active.
class MainForm {
  public:
    virtual HWND Handle() const = 0;
    virtual void Show() = 0;

  protected:
    ~MainForm() = default;
};

extern const wchar_t kApplicationWindowClass[];

// The executable's file name without folder, cut at its first dot, first
// character kept and every later letter in lower case.
std::wstring ApplicationTitle(const std::wstring &executable_path);

// Shows the exception's message in a message box with the error icon,
// titled with the application's title. Returns when it is closed.
void ShowException(std::exception_ptr error);

// A window or window class that Windows would not make, before the loop
// runs: says so in the error box, with `what` and Windows' error, and ends
// the program with status 1. Never returns.
[[noreturn]] void FailedToStart(const wchar_t *what);

class Application {
  public:
    Application(int &argc, char **argv);
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // The one application object, while it lives.
    static Application *Instance();

    HWND Handle() const { return handle_; }
    const std::wstring &Title() const { return title_; }

    // Shows the main window centred and runs the message loop until the
    // window is closed.
    int Run(MainForm &main_form);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring title_;
    HWND handle_ = nullptr;
    HWND main_form_ = nullptr;
};

}  // namespace zelvik

#endif
