// The program's one window on Windows: three command buttons, two boxes of
// two read-only number fields, and the status panel docked to the bottom,
// as native Win32 controls made from the table in ui/window_layout.h.
#ifndef ZELVIK_UI_WIN32_UMAIN_H
#define ZELVIK_UI_WIN32_UMAIN_H

#include <windows.h>

#include <array>

#include "application.h"
#include "fonts.h"
#include "reader/card_commands.h"
#include "ui/window_layout.h"

class Tfrm_Main : public zelvik::CardWindow, public zelvik::MainForm {
  public:
    // Makes the window, owned by the application's window, and its
    // controls; it shows with Show().
    Tfrm_Main();
    ~Tfrm_Main();
    Tfrm_Main(const Tfrm_Main &) = delete;
    Tfrm_Main &operator=(const Tfrm_Main &) = delete;

    HWND Handle() const override { return handle_; }
    // Centred on the screen, activated.
    void Show() override;

    // Controls, in creation order (later ones lie over earlier ones).
    HWND btn2 = nullptr;
    HWND btn3 = nullptr;
    HWND btn6 = nullptr;
    HWND pnl_info = nullptr;
    HWND grp1 = nullptr;
    HWND Label6 = nullptr;
    HWND Label1 = nullptr;
    HWND edt_X_Bin = nullptr;
    HWND edt_X_HEX = nullptr;
    HWND GroupBox1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND edt_D_bin = nullptr;
    HWND edt_D_HEX = nullptr;

    void btn2Click();  // open port
    void btn3Click();  // close port
    void btn6Click();  // read card number

    void SetStatusLine(const std::string &text) override;
    void SetNumberField(zelvik::NumberField field, const std::string &text) override;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    void OnCommand(HWND hwnd, int id, HWND control, UINT code);
    void OnSize(HWND hwnd, UINT state, int cx, int cy);
    void OnActivate(HWND hwnd, UINT state, HWND other, BOOL minimized);
    HBRUSH OnCtlColorStatic(HWND hwnd, HDC dc, HWND control, int type);
    void OnDestroy(HWND hwnd);
    void OnSysColorChange(HWND hwnd);
    void OnSettingChange(UINT setting);
    void OnDpiChanged(UINT dpi, const RECT *suggested);

    void CreateControls();
    // Gives the window the layout's client area at its DPI.
    void SizeClient(const RECT *where);
    // Places every control and sets the fonts for the window's DPI.
    void LayOut();
    void DockPanel();
    int Scale(int pixels) const;
    void RunCommand(void (*command)(zelvik::CardWindow &));

    HWND handle_ = nullptr;
    std::array<HWND, zelvik::kControlCount> controls_{};
    UINT dpi_ = zelvik::kLayoutDpi;
    zelvik::WindowFonts fonts_;
    HWND focus_ = nullptr;  // the control that had the focus when the window was left
};

#endif
