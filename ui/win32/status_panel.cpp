#include "status_panel.h"

#include <initguid.h>
#include <oleacc.h>

#include "contrast.h"
#include "ui/window_layout.h"
#include "window_class.h"
#include "windows/system_dlls.h"

namespace zelvik {

const wchar_t kStatusPanelClass[] = L"TPanel";

namespace {

// UI Automation's LiveSetting property and its value Polite, and the event
// that a live region changed (uiautomation.h; not in every SDK's oleacc.h).
// {C12BCD8E-2A8E-4950-8AE7-3625111D58EB}
DEFINE_GUID(kLiveSettingProperty, 0xc12bcd8e, 0x2a8e, 0x4950, 0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d,
            0x58, 0xeb);
constexpr int kPolite = 1;
constexpr DWORD kEventLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED

// The font set with WM_SETFONT, kept in the window's extra bytes.
constexpr int kFontSlot = 0;

void Paint(HWND panel) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(panel, &paint);
    RECT client;
    GetClientRect(panel, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // A VCL panel's raised bevel: highlight and shadow (not BDR_RAISEDOUTER's
    // light and dark shadow).
    DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);

    wchar_t text[256];
    const int length =
        GetWindowTextW(panel, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
    HFONT font = reinterpret_cast<HFONT>(GetWindowLongPtrW(panel, kFontSlot));
    HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, StatusTextColour(HighContrastOn()));
    DrawTextW(dc, text, length, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old_font != nullptr) {
        SelectObject(dc, old_font);
    }
    EndPaint(panel, &paint);
}

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(panel);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_SETFONT:
            SetWindowLongPtrW(panel, kFontSlot, static_cast<LONG_PTR>(wParam));
            if (LOWORD(lParam) != 0) {
                InvalidateRect(panel, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(panel, kFontSlot);
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProcW(panel, message, wParam, lParam);
            InvalidateRect(panel, nullptr, TRUE);
            NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, panel, OBJID_CLIENT, CHILDID_SELF);
            NotifyWinEvent(kEventLiveRegionChanged, panel, OBJID_CLIENT, CHILDID_SELF);
            return result;
        }
        default:
            return DefWindowProcW(panel, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStatusPanelClass() {
    WindowClass panel_class{kStatusPanelClass, PanelProc};
    panel_class.style = CS_HREDRAW | CS_VREDRAW;
    panel_class.extra_bytes = sizeof(LONG_PTR);
    RegisterWindowClass(panel_class);
}

void MarkAsLiveRegion(HWND panel) {
    // COM is loaded here, when the window has been painted, not bound at
    // start: under Wine its DLLs take about as long to load as the window
    // takes to show. It stays initialised until the process ends.
    HMODULE ole32 = win32::LoadSystemDll(L"ole32.dll");
    using CoInitializeExFn = HRESULT(WINAPI *)(void *, DWORD);
    using CoCreateInstanceFn = HRESULT(WINAPI *)(REFCLSID, IUnknown *, DWORD, REFIID, void **);
    const auto co_initialize = win32::DllFunction<CoInitializeExFn>(ole32, "CoInitializeEx");
    const auto co_create = win32::DllFunction<CoCreateInstanceFn>(ole32, "CoCreateInstance");
    IAccPropServices *services = nullptr;
    if (co_initialize == nullptr || co_create == nullptr ||
        FAILED(co_initialize(nullptr, COINIT_APARTMENTTHREADED)) ||
        FAILED(co_create(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                         reinterpret_cast<void **>(&services)))) {
        return;  // no accessibility service here: the name-change events remain
    }
    VARIANT polite = {};
    polite.vt = VT_I4;
    polite.lVal = kPolite;
    services->SetHwndProp(panel, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                          kLiveSettingProperty, polite);
    // A status bar, which a screen reader's "read status bar" finds; its
    // name stays the window text, the status.
    VARIANT status_bar = {};
    status_bar.vt = VT_I4;
    status_bar.lVal = ROLE_SYSTEM_STATUSBAR;
    services->SetHwndProp(panel, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_ROLE,
                          status_bar);
    services->Release();
}

}  // namespace zelvik
