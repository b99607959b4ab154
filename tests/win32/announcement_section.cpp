// Each status message announced to screen readers, as Windows' accessibility
// proxy reports it.
#include "tests/win32/sections.h"

#include <oleacc.h>

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// Win events that the status panel sends, as a screen reader receives them.
std::vector<std::pair<DWORD, HWND>> g_events;

void CALLBACK RecordEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                          DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) {
        g_events.emplace_back(event, window);
    }
}

void PumpMessages(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

// Each status message is announced: a name change and a live-region change
// of the panel, which screen readers speak without moving the focus.
// IID_IAccessible, written out: mingw's liboleacc.a hands out an import
// thunk under that name, not the GUID.
const GUID kIAccessible = {
    0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

IAccessible *ClientAccessible(HWND window) {
    IAccessible *accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                          reinterpret_cast<void **>(&accessible)))) {
        return nullptr;
    }
    return accessible;
}

std::wstring AccessibleName(IAccessible *accessible) {
    VARIANT self = {};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (FAILED(accessible->get_accName(self, &name)) || name == nullptr) {
        return L"(no name)";
    }
    std::wstring text(name, SysStringLen(name));
    SysFreeString(name);
    return text;
}

std::wstring Widen(const char *utf8) {
    wchar_t wide[256];
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
    return std::wstring(wide, length > 0 ? length - 1 : 0);
}

}  // namespace

void AnnouncementSection() {
    constexpr DWORD kLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    if (!zelvik.HasWindow()) {
        Check(false, "the window shows");
        return;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(zelvik.Window(), &process);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, kLiveRegionChanged, nullptr,
                                         RecordEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    Check(hook != nullptr, "a win event hook");
    HWND panel = zelvik.Get(pnl_info);
    for (Control button : {btn2, btn6, btn3}) {
        g_events.clear();
        PostMessageW(zelvik.Get(button), BM_CLICK, 0, 0);
        PumpMessages(500);
        bool name_changed = false;
        bool live_region = false;
        for (const auto &[event, window] : g_events) {
            name_changed |= event == EVENT_OBJECT_NAMECHANGE && window == panel;
            live_region |= event == kLiveRegionChanged && window == panel;
        }
        Check(name_changed, Name(button) + ": the panel's name change is announced");
        Check(live_region, Name(button) + ": the panel's live region change is announced");
        Check(zelvik.Focus() == zelvik.Get(button),
              Name(button) + ": the focus stays on the button");
    }
    UnhookWinEvent(hook);

    // What a screen reader asks Windows' accessibility proxy: each field's
    // name is its label's caption, and the panel is a status bar named
    // after its text.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const auto &[field, label] : zelvik::kFieldLabels) {
        IAccessible *accessible = ClientAccessible(zelvik.Get(field));
        Check(accessible != nullptr, Name(field) + ": an accessible object");
        if (accessible != nullptr) {
            CheckEqual(AccessibleName(accessible), Widen(zelvik::kControls[label].caption),
                       Name(field) + "'s accessible name");
            accessible->Release();
        }
    }
    if (IAccessible *accessible = ClientAccessible(panel)) {
        CheckEqual(AccessibleName(accessible), zelvik.Text(panel), "the panel's name is its text");
        VARIANT self = {};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        VARIANT role = {};
        accessible->get_accRole(self, &role);
        // Windows' proxy applies IAccPropServices' annotation: the status
        // bar. Wine's applies none, so there it stays a client object, and
        // only Windows can check the role.
        const bool status_bar = role.vt == VT_I4 && role.lVal == ROLE_SYSTEM_STATUSBAR;
        const bool under_wine =
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        std::printf("the panel's role as the proxy reports it: 0x%lX%s\n",
                    role.vt == VT_I4 ? static_cast<unsigned long>(role.lVal) : 0ul,
                    status_bar ? " (status bar)" : "");
        if (under_wine) {
            Check(role.vt == VT_I4 && (status_bar || role.lVal == ROLE_SYSTEM_CLIENT),
                  "the panel's role: a status bar, or Wine's client object");
        } else {
            Check(status_bar, "the panel's role is a status bar");
        }
        accessible->Release();
    }
    CoUninitialize();
}

}  // namespace zelvik_test
