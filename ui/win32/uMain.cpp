#include "uMain.h"

#include <windowsx.h>

#include <vector>

#include "application.h"
#include "contrast.h"
#include "resource_ids.h"
#include "status_panel.h"
#include "text.h"
#include "window_class.h"
#include "windows/system_dlls.h"

namespace {

using zelvik::ControlEntry;
using zelvik::ControlKind;

constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = 0;  // no WS_EX_APPWINDOW: the task-bar button is the application's
constexpr int kFirstControlId = 100;  // above IDOK and IDCANCEL

// Functions of Windows 10 that older systems lack: looked up, not bound.
using GetDpiForWindowFn = UINT(WINAPI *)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
using EnableNonClientDpiScalingFn = BOOL(WINAPI *)(HWND);

template <typename Function>
Function User32Function(const char *name) {
    return win32::DllFunction<Function>(GetModuleHandleW(L"user32.dll"), name);
}

BOOL CALLBACK TellOfColourChange(HWND control, LPARAM) {
    SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED, Windows 8.1

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : zelvik::kLayoutDpi;
}

UINT WindowDpi(HWND window) {
    static const auto get_dpi_for_window = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    const UINT dpi = get_dpi_for_window != nullptr ? get_dpi_for_window(window) : 0;
    return dpi != 0 ? dpi : SystemDpi();
}

// The outer size of a window whose client area is width x height.
SIZE FrameSize(int width, int height, UINT dpi) {
    static const auto adjust_for_dpi =
        User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    RECT rect = {0, 0, width, height};
    if (adjust_for_dpi != nullptr) {
        adjust_for_dpi(&rect, kWindowStyle, FALSE, kWindowExStyle, dpi);
    } else {
        AdjustWindowRectEx(&rect, kWindowStyle, FALSE, kWindowExStyle);
    }
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// What each kind of control is made of.
struct NativeControl {
    const wchar_t *window_class;
    DWORD style;
    DWORD ex_style;
};

NativeControl NativeFor(ControlKind kind) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    switch (kind) {
        case ControlKind::Button:
            return {L"BUTTON", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0};
        case ControlKind::GroupBox:
            // Tab moves into its fields; it takes no focus itself.
            return {L"BUTTON", kChild | BS_GROUPBOX, WS_EX_CONTROLPARENT};
        case ControlKind::Label:
            return {L"STATIC", kChild | SS_LEFT | SS_NOPREFIX, 0};
        case ControlKind::Edit:
            // A VCL edit's sunken client edge, not WS_BORDER's flat line.
            return {L"EDIT", kChild | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_READONLY,
                    WS_EX_CLIENTEDGE};
        case ControlKind::Panel:
            return {zelvik::kStatusPanelClass, kChild, 0};
    }
    return {L"STATIC", kChild, 0};
}

// The BUTTON class's own procedure, which the group boxes pass the rest to.
WNDPROC g_button_proc = nullptr;

// The group boxes paint their inside on the button face, and pass their
// fields' colour messages on to the window, so that one handler colours
// every control.
LRESULT CALLBACK GroupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(box, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            return SendMessageW(GetAncestor(box, GA_ROOT), message, wParam, lParam);
        default:
            return CallWindowProcW(g_button_proc, box, message, wParam, lParam);
    }
}

}  // namespace

Tfrm_Main::Tfrm_Main() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring class_name = zelvik::Widen(zelvik::kWindowClass);
    zelvik::WindowClass window_class{class_name.c_str(), WindowProc};
    window_class.icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAINICON));
    window_class.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    zelvik::RegisterWindowClass(window_class);

    zelvik::Application *application = zelvik::Application::Instance();
    const std::wstring caption = zelvik::Widen(zelvik::kWindowCaption);
    if (CreateWindowExW(kWindowExStyle, class_name.c_str(), caption.c_str(), kWindowStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                        application != nullptr ? application->Handle() : nullptr, nullptr, instance,
                        this) == nullptr) {
        zelvik::FailedToStart(L"the main window was not made");
    }
    // Sized once it has a monitor, whose DPI may differ from the system's.
    dpi_ = WindowDpi(handle_);
    SizeClient(nullptr);
    CreateControls();
    LayOut();
}

Tfrm_Main::~Tfrm_Main() {
    if (handle_ != nullptr) {
        DestroyWindow(handle_);
    }
    zelvik::DeleteFonts(&fonts_);
}

void Tfrm_Main::CreateControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (std::size_t id = 0; id < zelvik::kControlCount; ++id) {
        const ControlEntry &entry = zelvik::kControls[id];
        const NativeControl native = NativeFor(entry.kind);
        HWND parent = entry.parent == zelvik::kNoParent ? handle_ : controls_[entry.parent];
        const std::wstring caption = zelvik::Widen(entry.caption);
        controls_[id] = CreateWindowExW(
            native.ex_style, native.window_class, caption.c_str(), native.style, 0, 0, 0, 0, parent,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + id)), instance, nullptr);
        if (controls_[id] == nullptr) {
            zelvik::FailedToStart(L"a control of the window was not made");
        }
        if (entry.kind == ControlKind::Edit) {
            SendMessageW(controls_[id], EM_SETLIMITTEXT, zelvik::kEditMaxLength, 0);
        } else if (entry.kind == ControlKind::GroupBox) {
            g_button_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                controls_[id], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
        }
    }
    // The dialog manager moves the focus in z-order: each parent's controls
    // go in tab order from the top, which leaves the panel (last in tab
    // order, no tab stop) beneath the second box where the two overlap.
    // Each field's label lies just before it: Windows names an edit after
    // the static text before it in z-order, and screen readers say that
    // name with the number.
    std::vector<int> parents = {zelvik::kNoParent};
    for (std::size_t id = 0; id < zelvik::kControlCount; ++id) {
        if (zelvik::kControls[id].kind == ControlKind::GroupBox) {
            parents.push_back(static_cast<int>(id));
        }
    }
    for (int parent : parents) {
        HWND above = HWND_TOP;
        for (zelvik::ControlId id : zelvik::ChildrenInTabOrder(parent)) {
            std::vector<zelvik::ControlId> placed;
            for (const auto &[field, label] : zelvik::kFieldLabels) {
                if (field == id) {
                    placed.push_back(label);
                }
            }
            placed.push_back(id);
            for (zelvik::ControlId control : placed) {
                SetWindowPos(controls_[control], above, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                above = controls_[control];
            }
        }
    }
    btn2 = controls_[zelvik::btn2];
    btn3 = controls_[zelvik::btn3];
    btn6 = controls_[zelvik::btn6];
    pnl_info = controls_[zelvik::pnl_info];
    grp1 = controls_[zelvik::grp1];
    Label6 = controls_[zelvik::Label6];
    Label1 = controls_[zelvik::Label1];
    edt_X_Bin = controls_[zelvik::edt_X_Bin];
    edt_X_HEX = controls_[zelvik::edt_X_HEX];
    GroupBox1 = controls_[zelvik::GroupBox1];
    Label2 = controls_[zelvik::Label2];
    Label3 = controls_[zelvik::Label3];
    edt_D_bin = controls_[zelvik::edt_D_bin];
    edt_D_HEX = controls_[zelvik::edt_D_HEX];
}

int Tfrm_Main::Scale(int pixels) const {
    return MulDiv(pixels, static_cast<int>(dpi_), zelvik::kLayoutDpi);
}

void Tfrm_Main::LayOut() {
    zelvik::WindowFonts old_fonts = fonts_;
    fonts_ = zelvik::MakeFonts(dpi_);
    for (std::size_t id = 0; id < zelvik::kControlCount; ++id) {
        const ControlEntry &entry = zelvik::kControls[id];
        SetWindowPos(controls_[id], nullptr, Scale(entry.left), Scale(entry.top),
                     Scale(entry.width), Scale(entry.height), SWP_NOZORDER | SWP_NOACTIVATE);
        // The group boxes take the window's font for their captions; every
        // other control sets its own.
        HFONT font = entry.kind == ControlKind::GroupBox ? fonts_.window : fonts_.control;
        SendMessageW(controls_[id], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    DockPanel();
    zelvik::DeleteFonts(&old_fonts);
}

// The status panel is docked to the bottom edge at full width.
void Tfrm_Main::DockPanel() {
    if (pnl_info == nullptr) {
        return;  // sized before its controls were made
    }
    RECT client;
    GetClientRect(handle_, &client);
    const int height = Scale(zelvik::kControls[zelvik::pnl_info].height);
    SetWindowPos(pnl_info, nullptr, 0, client.bottom - height, client.right, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Tfrm_Main::Show() {
    RECT frame;
    GetWindowRect(handle_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(handle_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(handle_, SW_SHOWNORMAL);
    SetForegroundWindow(handle_);
    UpdateWindow(handle_);
    // After the first paint: it loads COM, which costs Wine about as much as
    // the window itself. The panel is empty until a command writes to it.
    zelvik::MarkAsLiveRegion(pnl_info);
}

void Tfrm_Main::btn2Click() {
    RunCommand(zelvik::OpenPortCommand);
}

void Tfrm_Main::btn3Click() {
    RunCommand(zelvik::ClosePortCommand);
}

void Tfrm_Main::btn6Click() {
    RunCommand(zelvik::ReadCardNumberCommand);
}

// A command's exception is shown here, so that it never unwinds through
// the system's message dispatch.
void Tfrm_Main::RunCommand(void (*command)(zelvik::CardWindow &)) {
    try {
        command(*this);
    } catch (...) {
        zelvik::ShowException(std::current_exception());
    }
}

void Tfrm_Main::SetStatusLine(const std::string &text) {
    SetWindowTextW(pnl_info, zelvik::Widen(text).c_str());
}

void Tfrm_Main::SetNumberField(zelvik::NumberField field, const std::string &text) {
    SetWindowTextW(controls_[zelvik::FieldControl(field)], zelvik::Widen(text).c_str());
}

void Tfrm_Main::OnCommand(HWND, int id, HWND control, UINT code) {
    if (id == IDOK && control == nullptr) {
        // Enter, from the dialog manager: click the focused button.
        HWND focus = GetFocus();
        if (focus == btn2 || focus == btn3 || focus == btn6) {
            SendMessageW(focus, BM_CLICK, 0, 0);
        }
        return;
    }
    if (code != BN_CLICKED) {
        return;
    }
    if (control == btn2) {
        btn2Click();
    } else if (control == btn3) {
        btn3Click();
    } else if (control == btn6) {
        btn6Click();
    }
}

void Tfrm_Main::OnSize(HWND, UINT, int, int) {
    DockPanel();
}

// The focus goes to the first tab stop when the window first becomes
// active, and back where it was when the window is left and reactivated.
void Tfrm_Main::OnActivate(HWND, UINT state, HWND, BOOL minimized) {
    if (state == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(handle_, focus)) {
            focus_ = focus;
        }
        return;
    }
    if (!minimized) {
        SetFocus(focus_ != nullptr ? focus_ : btn2);
    }
}

// Read-only edits keep the window colour, as the Qt window shows them;
// everything else static stays on the button face.
HBRUSH Tfrm_Main::OnCtlColorStatic(HWND, HDC dc, HWND control, int) {
    wchar_t window_class[8] = {};
    GetClassNameW(control, window_class, 8);
    if (lstrcmpiW(window_class, L"EDIT") == 0) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return GetSysColorBrush(COLOR_WINDOW);
    }
    SetTextColor(dc, zelvik::LabelTextColour(zelvik::HighContrastOn()));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

// The system's colours or high contrast changed while the window is open:
// every control, also those inside the group boxes, hears of it from the
// window, as Windows tells top-level windows alone, and everything is
// painted again in the new colours.
void Tfrm_Main::OnSysColorChange(HWND) {
    EnumChildWindows(handle_, TellOfColourChange, 0);
    RedrawWindow(handle_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Tfrm_Main::OnSettingChange(UINT setting) {
    if (setting == SPI_SETHIGHCONTRAST) {
        OnSysColorChange(handle_);
    }
}

// Closing the window ends the program; the port is the library's business
// and stays as it is.
void Tfrm_Main::OnDestroy(HWND) {
    PostQuitMessage(0);
}

// The client area is 362 x 377 at the new DPI, wherever the suggested
// rectangle puts the frame: under per-monitor awareness v1 Windows scales
// no frame, and its suggestion then leaves the client area short.
void Tfrm_Main::OnDpiChanged(UINT dpi, const RECT *suggested) {
    dpi_ = dpi;
    SizeClient(suggested);
    LayOut();
}

// Gives the window the client area of the layout at its DPI: the frame
// that Windows computes for that DPI, then corrected by what the client
// area really became. At `where`'s top left, or where it stands.
void Tfrm_Main::SizeClient(const RECT *where) {
    const int width = Scale(zelvik::kClientWidth);
    const int height = Scale(zelvik::kClientHeight);
    SIZE frame = FrameSize(width, height, dpi_);
    const UINT keep_place = where != nullptr ? 0 : SWP_NOMOVE;
    const int left = where != nullptr ? where->left : 0;
    const int top = where != nullptr ? where->top : 0;
    SetWindowPos(handle_, nullptr, left, top, frame.cx, frame.cy,
                 keep_place | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(handle_, &client);
    if (client.right != width || client.bottom != height) {
        frame.cx += width - client.right;
        frame.cy += height - client.bottom;
        SetWindowPos(handle_, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT Tfrm_Main::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        HANDLE_MSG(hwnd, WM_COMMAND, OnCommand);
        HANDLE_MSG(hwnd, WM_SIZE, OnSize);
        HANDLE_MSG(hwnd, WM_ACTIVATE, OnActivate);
        HANDLE_MSG(hwnd, WM_CTLCOLORSTATIC, OnCtlColorStatic);
        HANDLE_MSG(hwnd, WM_DESTROY, OnDestroy);
        HANDLE_MSG(hwnd, WM_SYSCOLORCHANGE, OnSysColorChange);
        case WM_SETTINGCHANGE:
            OnSettingChange(static_cast<UINT>(wParam));
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case kWmDpiChanged:
            OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT *>(lParam));
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK Tfrm_Main::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Tfrm_Main *self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<Tfrm_Main *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Under per-monitor awareness v1 (Windows 8.1, early 10), Windows
        // scales the title bar and frame only when asked, here and only here.
        static const auto enable_frame_scaling =
            User32Function<EnableNonClientDpiScalingFn>("EnableNonClientDpiScaling");
        if (enable_frame_scaling != nullptr) {
            enable_frame_scaling(window);
        }
    } else {
        self = reinterpret_cast<Tfrm_Main *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
    }
    return self->HandleMessage(window, message, wParam, lParam);
}
