// Zelvik.exe and PReadcardDll.dll under Wine, from outside the process:
//   test_win32 SECTION BIN WORK [ARGS...]
// BIN holds Zelvik.exe, PReadcardDll.dll and the test doubles' folders;
// WORK is an empty folder of the test's own. The sections are listed in
// kSections at the end; test_win32 without arguments prints them.
#include <windows.h>

#include <oleacc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checks.h"
#include "ui/win32/contrast.h"
#include "zelvik_process.h"

using checks::Check;
using checks::CheckEqual;

namespace {

std::wstring g_bin;
std::wstring g_work;

std::wstring Exe() {
    return g_bin + L"\\Zelvik.exe";
}

Environment Sim(const std::wstring &card) {
    return {{L"PREADCARD_READER", L"sim:" + card}};
}

struct Expected {
    Control control;
    const wchar_t *window_class;
    int left, top, width, height;
    const wchar_t *text;
};

// Positions in the parent's client area at 96 pixels per inch.
const Expected kLayout[] = {
    {btn2, L"Button", 24, 20, 103, 65, L"打开端口"},
    {btn3, L"Button", 132, 20, 103, 65, L"关闭端口"},
    {btn6, L"Button", 240, 20, 103, 65, L"读取卡号"},
    {pnl_info, L"TPanel", 0, 330, 362, 47, L""},
    {grp1, L"Button", 24, 91, 319, 110, L"IC卡号(小端/正码展示)"},
    {Label6, L"Static", 23, 39, 105, 14, L"10进制(ABA正码)"},
    {Label1, L"Static", 23, 65, 140, 14, L"16进制(曼彻斯特正码)"},
    {edt_X_Bin, L"Edit", 169, 33, 126, 22, L""},
    {edt_X_HEX, L"Edit", 169, 61, 126, 22, L""},
    {GroupBox1, L"Button", 24, 207, 319, 110, L"IC卡号(大端/反码展示)"},
    {Label2, L"Static", 23, 39, 105, 14, L"10进制(ABA反码)"},
    {Label3, L"Static", 23, 65, 140, 14, L"16进制(曼彻斯特反码)"},
    {edt_D_bin, L"Edit", 169, 35, 126, 22, L""},
    {edt_D_HEX, L"Edit", 169, 61, 126, 22, L""},
};

std::string Name(Control control) {
    return zelvik::kControls[control].name;
}

void CheckRect(HWND window, int left, int top, int width, int height, const std::string &what) {
    const RECT rect = RectInParent(window);
    CheckEqual(rect.left, left, what + " left");
    CheckEqual(rect.top, top, what + " top");
    CheckEqual(rect.right - rect.left, width, what + " width");
    CheckEqual(rect.bottom - rect.top, height, what + " height");
}

SIZE ClientSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

// Sets the client area's size, keeping the frame's.
void ResizeClient(HWND window, int width, int height) {
    RECT frame;
    GetWindowRect(window, &frame);
    const SIZE client = ClientSize(window);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + width - client.cx,
                 frame.bottom - frame.top + height - client.cy, SWP_NOMOVE | SWP_NOZORDER);
}

void CheckFields(const ZelvikProcess &zelvik, const wchar_t *x_bin, const wchar_t *x_hex,
                 const wchar_t *d_bin, const wchar_t *d_hex, const std::string &what) {
    CheckEqual(zelvik.Text(edt_X_Bin), x_bin, what + ": edt_X_Bin");
    CheckEqual(zelvik.Text(edt_X_HEX), x_hex, what + ": edt_X_HEX");
    CheckEqual(zelvik.Text(edt_D_bin), d_bin, what + ": edt_D_bin");
    CheckEqual(zelvik.Text(edt_D_HEX), d_hex, what + ": edt_D_HEX");
}

void WindowSection() {
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    HWND window = zelvik.Window();
    CheckEqual(zelvik.Text(window), L"Zelvik@Tarvek", "caption");
    const SIZE client = ClientSize(window);
    CheckEqual(client.cx, 362, "client width");
    CheckEqual(client.cy, 377, "client height");
    RECT frame;
    GetWindowRect(window, &frame);
    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    Check(std::abs((frame.left + frame.right) - screen_width) <= 1 &&
              std::abs((frame.top + frame.bottom) - screen_height) <= 1,
          "centred on the screen");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    Check((style & WS_THICKFRAME) && (style & WS_SYSMENU) && !(style & WS_MINIMIZEBOX) &&
              !(style & WS_MAXIMIZEBOX),
          "a sizeable frame with the system menu and close only");
    POINT corner = {2, 2};
    ClientToScreen(window, &corner);
    HDC screen = GetDC(nullptr);
    CheckEqual(static_cast<long>(GetPixel(screen, corner.x, corner.y)),
               static_cast<long>(GetSysColor(COLOR_BTNFACE)), "button-face background");
    // The panel's raised bevel: highlight at the top left, shadow at the
    // bottom right.
    RECT panel;
    GetWindowRect(zelvik.Get(pnl_info), &panel);
    CheckEqual(static_cast<long>(GetPixel(screen, panel.left, panel.top)),
               static_cast<long>(GetSysColor(COLOR_BTNHIGHLIGHT)), "pnl_info's bevel: highlight");
    CheckEqual(static_cast<long>(GetPixel(screen, panel.right - 1, panel.bottom - 1)),
               static_cast<long>(GetSysColor(COLOR_BTNSHADOW)), "pnl_info's bevel: shadow");
    ReleaseDC(nullptr, screen);

    for (const Expected &row : kLayout) {
        HWND control = zelvik.Get(row.control);
        const std::string name = Name(row.control);
        Check(control != nullptr, name + " exists");
        if (control == nullptr) {
            continue;
        }
        Check(lstrcmpiW(ClassOf(control).c_str(), row.window_class) == 0, name + " class");
        CheckRect(control, row.left, row.top, row.width, row.height, name);
        CheckEqual(zelvik.Text(control), row.text, name + " text");
        const LONG control_style = GetWindowLongW(control, GWL_STYLE);
        const bool tab_stop = (control_style & WS_TABSTOP) != 0;
        const std::wstring cls = ClassOf(control);
        if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
            Check(tab_stop && (control_style & ES_READONLY), name + " is a read-only tab stop");
            Check((GetWindowLongW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) &&
                      !(control_style & WS_BORDER),
                  name + " has the sunken client edge");
            CheckEqual(static_cast<long>(SendMessageW(control, EM_GETLIMITTEXT, 0, 0)), 12,
                       name + " limit");
        } else if (row.control == btn2 || row.control == btn3 || row.control == btn6) {
            Check(tab_stop, name + " is a tab stop");
        } else {
            Check(!tab_stop, name + " is no tab stop");
        }
    }
    Check((GetWindowLongW(zelvik.Get(grp1), GWL_EXSTYLE) & WS_EX_CONTROLPARENT) &&
              (GetWindowLongW(zelvik.Get(GroupBox1), GWL_EXSTYLE) & WS_EX_CONTROLPARENT),
          "Tab moves into the group boxes");

    // Focus at start, and the keyboard's order both ways.
    Check(zelvik.WaitForFocus(btn2), "the focus starts on btn2");
    const Control order[] = {btn3, btn6, edt_X_Bin, edt_X_HEX, edt_D_bin, edt_D_HEX, btn2};
    for (Control next : order) {
        PressKey(VK_TAB);
        Check(zelvik.WaitForFocus(next), "Tab reaches " + Name(next));
    }
    const Control back[] = {edt_D_HEX, edt_D_bin, edt_X_HEX, edt_X_Bin, btn6, btn3, btn2};
    for (Control previous : back) {
        PressKey(VK_TAB, true);
        Check(zelvik.WaitForFocus(previous), "Shift+Tab reaches " + Name(previous));
    }

    // Space and Enter click the focused button.
    PressKey(VK_SPACE);
    Sleep(200);
    CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", "Space on btn2");
    PressKey(VK_TAB);
    PressKey(VK_TAB);
    Check(zelvik.WaitForFocus(btn6), "Tab to btn6");
    PressKey(VK_RETURN);
    Sleep(200);
    CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", "Enter on btn6");
    CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", "Enter on btn6 reads");
    Check(zelvik.Focus() == zelvik.Get(btn6), "the focus stays on the button pressed");

    // Typing into a field changes nothing.
    PressKey(VK_TAB);
    Check(zelvik.WaitForFocus(edt_X_Bin), "Tab to edt_X_Bin");
    PressKey('7');
    PressKey(VK_BACK);
    PressKey(VK_DELETE);
    CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "typing into edt_X_Bin");

    // Resizing moves only the panel; below 364 px the second box lies over it.
    RECT before[zelvik::kControlCount];
    for (size_t c = 0; c < zelvik::kControlCount; ++c) {
        before[c] = RectInParent(zelvik.Get(static_cast<Control>(c)));
    }
    ResizeClient(window, 500, 340);
    Sleep(200);
    CheckRect(zelvik.Get(pnl_info), 0, 293, 500, 47, "pnl_info after resize");
    for (size_t c = 0; c < zelvik::kControlCount; ++c) {
        if (c == pnl_info) {
            continue;
        }
        const RECT now = RectInParent(zelvik.Get(static_cast<Control>(c)));
        Check(EqualRect(&now, &before[c]) != 0, Name(static_cast<Control>(c)) + " stays in place");
    }
    POINT overlap = {100, 310};  // in GroupBox1 (207..317) and pnl_info (293..340)
    CheckEqual(
        reinterpret_cast<LONG_PTR>(ChildWindowFromPointEx(window, overlap, CWP_SKIPINVISIBLE)),
        reinterpret_cast<LONG_PTR>(zelvik.Get(GroupBox1)), "GroupBox1 lies over pnl_info");
    ResizeClient(window, 300, 420);
    Sleep(200);
    CheckRect(zelvik.Get(pnl_info), 0, 373, 300, 47, "pnl_info after a second resize");

    // Moved to a 192-DPI monitor: Windows suggests a rectangle that, with
    // an unscaled frame, leaves the client area short (here: twice the old
    // window, frame and all). The client area becomes the layout at 192 DPI
    // whatever the suggestion, and the panel stays docked below the second
    // box.
    RECT at96;
    GetWindowRect(window, &at96);
    RECT suggested = {at96.left, at96.top, at96.left + 2 * 362, at96.top + 2 * 377};
    SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    Sleep(200);
    const SIZE at192 = ClientSize(window);
    CheckEqual(at192.cx, 724, "client width after WM_DPICHANGED to 192 DPI");
    CheckEqual(at192.cy, 754, "client height after WM_DPICHANGED to 192 DPI");
    CheckRect(zelvik.Get(pnl_info), 0, 754 - 94, 724, 94, "pnl_info at 192 DPI");
    const RECT second_box = RectInParent(zelvik.Get(GroupBox1));
    Check(second_box.bottom <= 754 - 94, "the second box ends above the panel at 192 DPI");
}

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
        // Wine's proxy does not apply IAccPropServices' annotations, so there
        // it stays a client object; Windows reports the status bar.
        std::printf("the panel's role as the proxy reports it: 0x%lX%s\n",
                    role.vt == VT_I4 ? static_cast<unsigned long>(role.lVal) : 0ul,
                    role.vt == VT_I4 && role.lVal == ROLE_SYSTEM_STATUSBAR ? " (status bar)" : "");
        accessible->Release();
    }
    CoUninitialize();
}

struct Example {
    const wchar_t *card;
    const wchar_t *x_bin, *x_hex, *d_bin, *d_hex;
};

void CommandsSection() {
    const Example examples[] = {
        {L"12345678", L"305419896", L"12345678", L"2018915346", L"78563412"},
        {L"A1B2C3D4", L"2712847316", L"A1B2C3D4", L"3569595041", L"D4C3B2A1"},
        {L"00000001", L"1", L"00000001", L"16777216", L"01000000"},
        {L"000000FF", L"255", L"000000FF", L"4278190080", L"FF000000"},
        {L"80000000", L"2147483648", L"80000000", L"128", L"00000080"},
        {L"FFFFFFFF", L"4294967295", L"FFFFFFFF", L"4294967295", L"FFFFFFFF"},
    };
    for (const Example &example : examples) {
        ZelvikProcess zelvik(Exe(), Sim(example.card));
        const std::string what = "card " + checks::Utf8(example.card);
        Check(zelvik.HasWindow(), what + ": the window shows");
        if (!zelvik.HasWindow()) {
            continue;
        }
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", what + ": open");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", what + ": read");
        CheckFields(zelvik, example.x_bin, example.x_hex, example.d_bin, example.d_hex, what);
    }

    {
        ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "read before open");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭失败", "close before open");
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "read after open");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭成功", "close");
        CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "close leaves the fields");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "read after close");
        CheckFields(zelvik, L"", L"", L"", L"", "a failed read empties the fields");
    }
    {
        ZelvikProcess zelvik(Exe(), Sim(L"0"));
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"未放置卡片", "no card");
        CheckFields(zelvik, L"", L"", L"", L"", "no card");
    }
    {
        ZelvikProcess zelvik(Exe(), {{L"PREADCARD_READER", L"tape:1"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -5", "a setting that names no reader");
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -5", "opening again");
    }
}

std::wstring ReadAll(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return L"";
    }
    char buffer[4096];
    DWORD length = 0;
    ReadFile(file, buffer, sizeof(buffer), &length, nullptr);
    CloseHandle(file);
    return std::wstring(buffer, buffer + length);
}

BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        lstrcmpiW(ClassOf(child).c_str(), L"Static") == 0) {
        *reinterpret_cast<bool *>(found) = true;
        return FALSE;
    }
    return TRUE;
}

bool HasIcon(HWND box) {
    bool found = false;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK FindIconControl(HWND child, LPARAM found) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND *>(found) = child;
        return FALSE;
    }
    return TRUE;
}

std::vector<DWORD> Capture(HWND window, int width, int height);
std::vector<DWORD> TakePixels(HDC screen, HDC memory, HBITMAP bitmap, int width, int height);

// Whether the box's icon is drawn as the system's icon `id`, pixel for
// pixel: the icon handle belongs to the box's process, its pixels do not.
bool ShowsIcon(HWND box, WORD id) {
    HWND control = nullptr;
    EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&control));
    if (control == nullptr) {
        return false;
    }
    RECT rect;
    GetClientRect(control, &rect);
    const std::vector<DWORD> shown = Capture(control, rect.right, rect.bottom);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right, rect.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The control's own background, then the icon at its natural size.
    HBRUSH background =
        CreateSolidBrush(RGB(GetBValue(shown[0]), GetGValue(shown[0]), GetRValue(shown[0])));
    FillRect(memory, &rect, background);
    DeleteObject(background);
    DrawIconEx(memory, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(id)), 0, 0, 0, nullptr, DI_NORMAL);
    SelectObject(memory, old);
    return TakePixels(screen, memory, bitmap, rect.right, rect.bottom) == shown;
}

// Whether the box comes to show the system's icon `id`, once it has been
// painted: a box just opened on a busy machine may not be yet.
bool ComesToShowIcon(HWND box, WORD id) {
    for (int i = 0; i < 30; ++i) {
        if (ShowsIcon(box, id)) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

void ApplicationSection() {
    {
        ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
        HWND owner = GetWindow(zelvik.Window(), GW_OWNER);
        Check(owner != nullptr, "the main window has an owner");
        CheckEqual(ClassOf(owner), L"TApplication", "the owner is the application window");
        CheckEqual(zelvik.Text(owner), L"Zelvik", "the application title");
        Check(IsWindowVisible(owner) && !(GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW),
              "the application window holds the task-bar button");
        RECT rect;
        GetWindowRect(owner, &rect);
        Check(rect.right - rect.left < 200 && rect.bottom - rect.top < 50,
              "the application window is not seen beside its button");
        Check(!(GetWindowLongW(zelvik.Window(), GWL_EXSTYLE) & WS_EX_APPWINDOW),
              "the main window has no task-bar button of its own");
    }
    {
        const std::wstring folder = g_work + L"\\renamed";
        Check(CopyInto(Exe(), folder, L"MYTOOL.v2.exe") &&
                  CopyInto(g_bin + L"\\PReadcardDll.dll", folder, L"PReadcardDll.dll"),
              "copy as MYTOOL.v2.exe");
        ZelvikProcess zelvik(folder + L"\\MYTOOL.v2.exe", Sim(L"1"));
        CheckEqual(zelvik.Text(GetWindow(zelvik.Window(), GW_OWNER)), L"Mytool",
                   "the title of MYTOOL.v2.exe");
    }
    {
        // The recording double: each call is written to the log; a read
        // throws when asked to. On 32-bit only a Zelvik.exe on the
        // double's shared libgcc, beside it, catches what it throws.
        const std::wstring folder = g_work + L"\\recording";
        const std::wstring log = g_work + L"\\calls.log";
        std::wstring exe = g_bin + L"\\recording\\Zelvik.exe";
        if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
            exe = Exe();
        }
        Check(CopyInto(exe, folder, L"Zelvik.exe") &&
                  CopyInto(g_bin + L"\\recording\\PReadcardDll.dll", folder, L"PReadcardDll.dll"),
              "copy with the recording library");
        ZelvikProcess zelvik(folder + L"\\Zelvik.exe",
                             {{L"ZELVIK_TEST_CALL_LOG", log}, {L"ZELVIK_TEST_THROW", L"1"}});
        Check(zelvik.HasWindow(), "the window shows with the recording library");
        CheckEqual(ReadAll(log), L"", "no library call at start");
        HWND window = zelvik.Window();
        // As a keyboard user reads: Tab to btn6, Space.
        Check(zelvik.WaitForFocus(btn2), "the focus starts on btn2");
        PressKey(VK_TAB);
        PressKey(VK_TAB);
        Check(zelvik.WaitForFocus(btn6), "Tab reaches btn6");
        PressKey(VK_SPACE);
        HWND box = zelvik.FindMessageBox();
        Check(box != nullptr, "an exception shows a message box");
        if (box != nullptr) {
            CheckEqual(zelvik.Text(box), L"Zelvik", "the box's title");
            CheckEqual(zelvik.Text(GetDlgItem(box, 0xFFFF)), L"读卡器库出错了",
                       "the box shows the exception's message");
            Check(HasIcon(box), "the box has an icon");
            Check(ComesToShowIcon(box, 32513) && !ShowsIcon(box, 32515),  // IDI_ERROR, IDI_WARNING
                  "the box shows the system's error icon");
            Check(GetWindow(box, GW_OWNER) == window, "the box belongs to the window");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            Sleep(300);
        }
        // Space again must read again, not open the port.
        Check(zelvik.WaitForFocus(btn6), "the focus is back on btn6 after the box");
        CheckEqual(zelvik.Text(pnl_info), L"", "the failed command wrote no status");
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 7", "the window stays usable");
        Check(zelvik.Close(), "closing the window ends the program");
        CheckEqual(static_cast<long>(zelvik.ExitCode()), 0, "exit code");
        CheckEqual(ReadAll(log), L"ReadIdCard\nGetReadCardPort\n",
                   "the library calls, without CloseReadCardPort at the end");
    }
}

// An access violation inside the reader library: the error box, titled
// with the application's title, names the fault and the module; the program
// then ends, since the library's state cannot be trusted.
void FaultSection() {
    const std::wstring folder = g_work + L"\\faulting";
    Check(CopyInto(Exe(), folder, L"Zelvik.exe") &&
              CopyInto(g_bin + L"\\recording\\PReadcardDll.dll", folder, L"PReadcardDll.dll"),
          "copy with the faulting library");
    ZelvikProcess zelvik(folder + L"\\Zelvik.exe", {{L"ZELVIK_TEST_FAULT", L"1"}});
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    PostMessageW(zelvik.Get(btn6), BM_CLICK, 0, 0);
    HWND box = zelvik.FindMessageBox();
    Check(box != nullptr, "an access violation in the library shows a message box");
    if (box == nullptr) {
        return;
    }
    CheckEqual(zelvik.Text(box), L"Zelvik", "the box's title is the application's");
    const std::wstring text = zelvik.Text(GetDlgItem(box, 0xFFFF));
    std::printf("the box says: %s\n", checks::Utf8(text).c_str());
    Check(text.find(L"Access violation at address") == 0, "the box names the fault");
    Check(text.find(L"in module 'PReadcardDll.dll'") != std::wstring::npos,
          "the box names the module");
    Check(text.find(L"Write of address") != std::wstring::npos, "the box names the access");
    Check(ComesToShowIcon(box, 32513), "the box shows the system's error icon");  // IDI_ERROR
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD code = STILL_ACTIVE;
    for (int i = 0; i < 50 && code == STILL_ACTIVE; ++i) {
        Sleep(100);
        code = zelvik.ExitCode();
    }
    CheckEqual(static_cast<long>(code), static_cast<long>(EXCEPTION_ACCESS_VIOLATION),
               "the program ends after the box, with the fault's code");
}

// Without the DLL the loader refuses the program. (Wine's loader, unlike
// Windows', binds a function that the DLL lacks to a stub and starts the
// program: binaries.sh checks that the executable imports all three by name.)
void BindingSection() {
    const std::wstring alone = g_work + L"\\alone";
    Check(CopyInto(Exe(), alone, L"Zelvik.exe"), "copy without the DLL");
    const DWORD without = RunToEnd(alone + L"\\Zelvik.exe", 20000);
    Check(without != 0 && without != STILL_ACTIVE, "without PReadcardDll.dll it does not start");
    std::printf("exit code without the DLL: 0x%08lX\n", without);
}

std::wstring VersionString(const std::vector<BYTE> &data, const wchar_t *name) {
    wchar_t *value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) ||
        value == nullptr) {
        return L"(none)";
    }
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

void ResourcesSection() {
    // The library's own version resource.
    const std::wstring library = g_bin + L"\\PReadcardDll.dll";
    const DWORD dll_size = GetFileVersionInfoSizeW(library.c_str(), nullptr);
    std::vector<BYTE> dll_data(dll_size);
    Check(dll_size > 0 && GetFileVersionInfoW(library.c_str(), 0, dll_size, dll_data.data()),
          "PReadcardDll.dll has a version resource");
    if (dll_size > 0) {
        CheckEqual(VersionString(dll_data, L"FileVersion"), ZELVIK_FILE_VERSION_TEXT,
                   "PReadcardDll.dll's FileVersion");
        CheckEqual(VersionString(dll_data, L"OriginalFilename"), L"PReadcardDll.dll",
                   "PReadcardDll.dll's OriginalFilename");
    }

    const DWORD size = GetFileVersionInfoSizeW(Exe().c_str(), nullptr);
    std::vector<BYTE> data(size);
    Check(size > 0 && GetFileVersionInfoW(Exe().c_str(), 0, size, data.data()),
          "a version resource");
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (size > 0 &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length)) {
        const long high = (ZELVIK_VERSION_MAJOR << 16) | ZELVIK_VERSION_MINOR;
        const long low = (ZELVIK_VERSION_PATCH << 16) | ZELVIK_VERSION_TWEAK;
        CheckEqual(static_cast<long>(fixed->dwFileVersionMS), high, "FILEVERSION major.minor");
        CheckEqual(static_cast<long>(fixed->dwFileVersionLS), low, "FILEVERSION .patch.tweak");
        CheckEqual(static_cast<long>(fixed->dwProductVersionMS), high,
                   "PRODUCTVERSION major.minor");
        CheckEqual(static_cast<long>(fixed->dwProductVersionLS), low,
                   "PRODUCTVERSION .patch.tweak");
        CheckEqual(VersionString(data, L"FileDescription"), L"Zelvik", "FileDescription");
        CheckEqual(VersionString(data, L"ProductName"), L"Zelvik", "ProductName");
        CheckEqual(VersionString(data, L"FileVersion"), ZELVIK_FILE_VERSION_TEXT, "FileVersion");
        CheckEqual(VersionString(data, L"ProductVersion"), ZELVIK_PRODUCT_VERSION_TEXT,
                   "ProductVersion");
    }

    HMODULE exe = LoadLibraryExW(Exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    Check(manifest != nullptr, "a manifest");
    if (manifest != nullptr) {
        const char *text = static_cast<const char *>(LockResource(LoadResource(exe, manifest)));
        const std::string xml(text, SizeofResource(exe, manifest));
        for (const char *part : {
                 ">True/PM</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                 "level=\"asInvoker\"",
                 "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                 "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                 "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
             }) {
            Check(xml.find(part) != std::string::npos, std::string("the manifest has ") + part);
        }
    }
    Check(
        FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr,  // RT_GROUP_ICON
        "a main icon");
    FreeLibrary(exe);

    HMODULE dll = LoadLibraryW((g_bin + L"\\PReadcardDll.dll").c_str());
    Check(dll != nullptr, "PReadcardDll.dll loads");
    for (const char *name : {"GetReadCardPort", "ReadIdCard", "CloseReadCardPort"}) {
        Check(GetProcAddress(dll, name) != nullptr, std::string("exports ") + name);
    }
    FreeLibrary(dll);
}

// The rows from the first to the last that hold a dark (text) pixel.
int InkRows(const std::vector<DWORD> &pixels, int width, int height) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const DWORD p = pixels[static_cast<size_t>(y) * width + x];
            if ((p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

void DpiSection() {
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    const SIZE client = ClientSize(zelvik.Window());
    CheckEqual(client.cx, 543, "client width at 144 DPI");
    CheckEqual(client.cy, 566, "client height at 144 DPI");
    CheckRect(zelvik.Get(btn2), 36, 30, 155, 98, "btn2 at 144 DPI");
    CheckRect(zelvik.Get(edt_D_bin), 254, 53, 189, 33, "edt_D_bin at 144 DPI");
    CheckRect(zelvik.Get(pnl_info), 0, 566 - 71, 543, 71, "pnl_info at 144 DPI");

    // The fonts scale too: the ink of a label's caption and of a group box's
    // caption is about as tall as its font at 144 DPI (21 and 17 pixels), far
    // taller than at 96 (14 and 11).
    Sleep(300);
    const struct {
        Control control;
        int font_pixels;
    } fonts[] = {{Label6, 21}, {grp1, 17}};
    for (const auto &font : fonts) {
        HWND control = zelvik.Get(font.control);
        RECT rect;
        GetClientRect(control, &rect);
        // A group box's caption only: above its labels and edits.
        const int height = font.control == grp1 ? 40 : rect.bottom;
        const int ink = InkRows(Capture(control, rect.right, height), rect.right, height);
        std::printf("%s: ink %d rows high at 144 DPI\n", Name(font.control).c_str(), ink);
        Check(ink >= font.font_pixels * 3 / 4 && ink <= font.font_pixels + 1,
              Name(font.control) + "'s caption drawn at 144 DPI: ink " + std::to_string(ink) +
                  " rows for a " + std::to_string(font.font_pixels) + "-pixel font");
    }
}

// The bitmap's pixels as 32-bit BGRX rows; frees the bitmap and both DCs.
std::vector<DWORD> TakePixels(HDC screen, HDC memory, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    // X is no colour: Wine 8 leaves it 0 in both a screen copy and a drawn
    // bitmap, Wine 10 sets it in a screen copy.
    for (DWORD &pixel : pixels) {
        pixel &= 0x00FFFFFF;
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The pixels of a window's client area, as 32-bit BGRX rows.
std::vector<DWORD> Capture(HWND window, int width, int height) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    return TakePixels(screen, memory, bitmap, width, height);
}

// The same text drawn here, as a static control draws its caption.
std::vector<DWORD> Draw(const std::wstring &text, const std::wstring &face, BYTE charset, int width,
                        int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    HGDIOBJ old_font = SelectObject(memory, font);
    RECT rect = {0, 0, width, height};
    FillRect(memory, &rect, GetSysColorBrush(COLOR_BTNFACE));
    SetBkColor(memory, GetSysColor(COLOR_BTNFACE));
    SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(memory, text.c_str(), -1, &rect,
              DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(memory, old_font);
    DeleteObject(font);
    SelectObject(memory, old);
    return TakePixels(screen, memory, bitmap, width, height);
}

void FontSection(const std::wstring &face, const std::wstring &other,
                 const std::vector<std::wstring> &files) {
    for (const std::wstring &file : files) {
        Check(AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr) > 0,
              checks::Utf8(file) + " loads here");
    }
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    Sleep(300);
    for (Control label : {Label6, Label1}) {
        HWND control = zelvik.Get(label);
        RECT rect;
        GetClientRect(control, &rect);
        const std::vector<DWORD> shown = Capture(control, rect.right, rect.bottom);
        const std::wstring text = zelvik.Text(control);
        // SimSun is asked for with its character set, GB2312.
        const BYTE charset = face == L"SimSun" ? GB2312_CHARSET : DEFAULT_CHARSET;
        Check(shown == Draw(text, face, charset, rect.right, rect.bottom),
              Name(label) + " is drawn in " + checks::Utf8(face));
        Check(shown != Draw(text, other, DEFAULT_CHARSET, rect.right, rect.bottom),
              Name(label) + " is not drawn in " + checks::Utf8(other));
    }
}

// The whole of a file, or "" when it cannot be read.
std::string FileText(const std::wstring &path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// PC/SC results by the names and numbers of Windows' own headers
// (winerror.h), written out here rather than taken from the library.
struct PcscResult {
    const char *name;
    unsigned long code;
};
const PcscResult kPcscResults[] = {
    {"SCARD_F_INTERNAL_ERROR", 0x80100001},
    {"SCARD_E_CANCELLED", 0x80100002},
    {"SCARD_E_INVALID_HANDLE", 0x80100003},
    {"SCARD_E_INVALID_PARAMETER", 0x80100004},
    {"SCARD_E_INVALID_TARGET", 0x80100005},
    {"SCARD_E_NO_MEMORY", 0x80100006},
    {"SCARD_F_WAITED_TOO_LONG", 0x80100007},
    {"SCARD_E_INSUFFICIENT_BUFFER", 0x80100008},
    {"SCARD_E_UNKNOWN_READER", 0x80100009},
    {"SCARD_E_TIMEOUT", 0x8010000A},
    {"SCARD_E_SHARING_VIOLATION", 0x8010000B},
    {"SCARD_E_NO_SMARTCARD", 0x8010000C},
    {"SCARD_E_UNKNOWN_CARD", 0x8010000D},
    {"SCARD_E_CANT_DISPOSE", 0x8010000E},
    {"SCARD_E_PROTO_MISMATCH", 0x8010000F},
    {"SCARD_E_NOT_READY", 0x80100010},
    {"SCARD_E_INVALID_VALUE", 0x80100011},
    {"SCARD_E_SYSTEM_CANCELLED", 0x80100012},
    {"SCARD_F_COMM_ERROR", 0x80100013},
    {"SCARD_F_UNKNOWN_ERROR", 0x80100014},
    {"SCARD_E_INVALID_ATR", 0x80100015},
    {"SCARD_E_NOT_TRANSACTED", 0x80100016},
    {"SCARD_E_READER_UNAVAILABLE", 0x80100017},
    {"SCARD_P_SHUTDOWN", 0x80100018},
    {"SCARD_E_PCI_TOO_SMALL", 0x80100019},
    {"SCARD_E_READER_UNSUPPORTED", 0x8010001A},
    {"SCARD_E_DUPLICATE_READER", 0x8010001B},
    {"SCARD_E_CARD_UNSUPPORTED", 0x8010001C},
    {"SCARD_E_NO_SERVICE", 0x8010001D},
    {"SCARD_E_SERVICE_STOPPED", 0x8010001E},
    {"SCARD_E_UNEXPECTED", 0x8010001F},
    {"SCARD_E_NO_READERS_AVAILABLE", 0x8010002E},
    {"SCARD_W_UNSUPPORTED_CARD", 0x80100065},
    {"SCARD_W_UNRESPONSIVE_CARD", 0x80100066},
    {"SCARD_W_UNPOWERED_CARD", 0x80100067},
    {"SCARD_W_RESET_CARD", 0x80100068},
    {"SCARD_W_REMOVED_CARD", 0x80100069},
    {"SCARD_W_SECURITY_VIOLATION", 0x8010006A},
    {"ERROR_INVALID_HANDLE", 6},
};

// The DLLs that the program and the library load at run time and that are
// not known DLLs, which a download folder could plant beside the program.
const wchar_t *const kPlantable[] = {L"winscard.dll", L"oleacc.dll", L"uxtheme.dll"};

// A YubiKey 5's ATR through its CCID interface: a contact card, always in.
#define YUBIKEY_ATR L"3BFD1300008131FE158073C021C057597562694B657940"

void PcscSection() {
    // The stand-in winscard.dll lies in System32 (wine-test.sh --system32);
    // beside the program lie planted copies that record being loaded.
    const std::wstring folder = g_work + L"\\pcsc";
    const std::wstring planted_log = g_work + L"\\planted";
    CreateDirectoryW(planted_log.c_str(), nullptr);
    SetEnvironmentVariableW(L"ZELVIK_PLANTED_LOG", planted_log.c_str());
    bool copied = CopyInto(Exe(), folder, L"Zelvik.exe") &&
                  CopyInto(g_bin + L"\\PReadcardDll.dll", folder, L"PReadcardDll.dll");
    for (const wchar_t *name : kPlantable) {
        copied = copied && CopyInto(g_bin + L"\\planted\\planted.dll", folder, name);
    }
    Check(copied, "copy with planted DLLs beside it");
    const std::wstring exe = folder + L"\\Zelvik.exe";
    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"card:D4C3B2A1"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", "PC/SC: open");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", "PC/SC: read");
        // The UID's byte 0 is the least significant: D4 C3 B2 A1 is A1B2C3D4.
        CheckFields(zelvik, L"2712847316", L"A1B2C3D4", L"3569595041", L"D4C3B2A1", "PC/SC");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭成功", "PC/SC: close");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "PC/SC: a read after close");
    }

    // A desk's readers, each scene read once after an open. A reader that
    // its state or its ATR passes over is never connected to (the stand-in
    // records each connect).
    struct Scene {
        const char *what;
        const wchar_t *scene;
        const wchar_t *status;
        const wchar_t *x_hex;
        const wchar_t *never_connected = L"";  // reader names, '|' between them
        const wchar_t *survey = L"";           // SCardGetStatusChange's result, if it fails
    };
#define TPM_CARD L"Microsoft Virtual Smart Card 0=contact:3B8D0180FBA000000397425446590301C8:6E00"
    const Scene scenes[] = {
        // Windows refuses a connect to an empty contactless reader with
        // SCARD_W_REMOVED_CARD, not pcsc-lite's SCARD_E_NO_SMARTCARD.
        {"an empty reader", L"empty", L"未放置卡片", L"", L"Zelvik Test Reader 0"},
        // A TPM's virtual card is always in its reader, listed first.
        {"a TPM's virtual card, then a card", TPM_CARD L"|ACS ACR122 0=card:D4C3B2A1",
         L"读取卡号成功", L"A1B2C3D4", L"Microsoft Virtual Smart Card 0"},
        {"a TPM's virtual card alone", TPM_CARD L"|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Microsoft Virtual Smart Card 0|ACS ACR122 0"},
        {"a contactless card with a 7-byte UID alone", L"card:04112233445566", L"读取卡号失败",
         L""},
        // Asked for their states first, a key that another program holds
        // and a mute contact slot are passed over without a connect.
        {"a held security key beside an empty reader",
         L"Yubico YubiKey CCID 0=held:" YUBIKEY_ATR L"|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Yubico YubiKey CCID 0|ACS ACR122 0"},
        {"a mute contact slot beside an empty reader",
         L"Alcor Micro USB Smart Card Reader 0=mute|ACS ACR122 0=empty", L"未放置卡片", L"",
         L"Alcor Micro USB Smart Card Reader 0|ACS ACR122 0"},
        {"a held security key, then a card",
         L"Yubico YubiKey CCID 0=held:" YUBIKEY_ATR L"|ACS ACR122 0=card:D4C3B2A1", L"读取卡号成功",
         L"A1B2C3D4", L"Yubico YubiKey CCID 0"},
        {"a contactless card that another program holds alone",
         L"held:3B8F8001804F0CA000000306030001000000006A", L"读取卡号失败", L"",
         L"Zelvik Test Reader 0"},
        // A reader unplugged between the list and its state, and a stuck
        // one whose state the service cannot tell: no card, not a failure.
        {"a reader gone since the list, beside an empty reader",
         L"ACS ACR122 0=gone|ACS ACR122 1=empty", L"未放置卡片", L"", L"ACS ACR122 0|ACS ACR122 1"},
        {"a stuck reader beside an empty reader", L"Stuck Reader 0=unavailable|ACS ACR122 0=empty",
         L"未放置卡片", L"", L"Stuck Reader 0|ACS ACR122 0"},
        {"a stuck reader, then a card", L"Stuck Reader 0=unavailable|ACS ACR122 0=card:D4C3B2A1",
         L"读取卡号成功", L"A1B2C3D4", L"Stuck Reader 0"},
        // The state call itself fails: every reader is connected to, and the
        // ATR comes from SCardStatus.
        {"no states: a TPM's card beside an empty reader", TPM_CARD L"|ACS ACR122 0=empty",
         L"未放置卡片", L"", L"", L"80100001"},
        {"no states: a card", L"card:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4", L"", L"80100001"},
        // An answer whose length the service reports beyond the buffer: no
        // number from bytes that were never written.
        {"an answer longer than the buffer", L"overlong:D4C3B2A1", L"读取卡号失败", L""},
        {"a card reset by another program", L"reset:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4"},
        {"a reset card lifted before the reconnect", L"lifted:D4C3B2A1", L"读取卡号失败", L""},
        {"a reader named outside the ANSI code page",
         L"Zelvik 读卡器 0=empty|ACS ACR122 読取機 1=card:D4C3B2A1", L"读取卡号成功", L"A1B2C3D4"},
        {"two cards: the first in list order", L"card:D4C3B2A1|card:44332211", L"读取卡号成功",
         L"A1B2C3D4"},
        // A random ID (first byte 08) is new at every tap: no card number.
        {"a card with a random ID", L"card:08C3B2A1", L"读取卡号失败", L""},
    };
#undef TPM_CARD
    const std::wstring connects = g_work + L"\\connects.txt";
    for (const Scene &scene : scenes) {
        DeleteFileW(connects.c_str());
        {
            ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", scene.scene},
                                       {L"ZELVIK_WINSCARD_CONNECTS", connects},
                                       {L"ZELVIK_WINSCARD_SURVEY", scene.survey}});
            zelvik.Click(btn2);
            CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1",
                       std::string("PC/SC: open, ") + scene.what);
            zelvik.Click(btn6);
            CheckEqual(zelvik.Text(pnl_info), scene.status, std::string("PC/SC: ") + scene.what);
            CheckEqual(zelvik.Text(edt_X_HEX), scene.x_hex, std::string("PC/SC: ") + scene.what);
        }
        const std::string connected = "\n" + FileText(connects);
        const std::wstring never = scene.never_connected;
        for (size_t start = 0; !never.empty() && start <= never.size();) {
            const size_t end = std::min(never.find(L'|', start), never.size());
            const std::string name = checks::Utf8(never.substr(start, end - start));
            Check(connected.find("\n" + name + "\n") == std::string::npos,
                  std::string("PC/SC: ") + scene.what + ": \"" + name + "\" is never connected to");
            start = end + 1;
        }
    }

    // PREADCARD_READER=pcsc:TEXT by a part of a name outside the ANSI code
    // page: the second reader, port 2. (The name really lies outside it:
    // through the ANSI code page it comes back with "?".)
    {
        char ansi[16] = {};
        WideCharToMultiByte(CP_ACP, 0, L"読取機", -1, ansi, sizeof(ansi), nullptr, nullptr);
        Check(std::string(ansi).find('?') != std::string::npos,
              "the reader's name lies outside the ANSI code page " + std::to_string(GetACP()));
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"Zelvik 0=card:44332211|ACS 読取機 0=card:D4C3B2A1"},
                  {L"PREADCARD_READER", L"pcsc:読取機"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 2", "PC/SC: open by a wide name");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", "PC/SC: read by a wide name");
    }

    // The debug file stays under its limit: a file that is full starts
    // over, the full one kept as PATH.old in place of an older one.
    {
        const std::wstring log = g_work + L"\\full.log";
        const std::string filler(1024 * 1024 - 10, 'x');
        HANDLE file =
            CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, filler.data(), static_cast<DWORD>(filler.size()), &written, nullptr);
        CloseHandle(file);
        HANDLE before = CreateFileW((log + L".old").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
        DWORD ignored = 0;
        WriteFile(before, "an older copy", 13, &ignored, nullptr);
        CloseHandle(before);
        Check(written == filler.size(), "a debug file just under its limit");
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"card:08C3B2A1"}, {L"PREADCARD_DEBUG_FILE", log}});
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败",
                   "PC/SC: a random ID with a full debug file");
        const std::string older = FileText(log + L".old");
        Check(older == filler,
              "the full debug file is kept as .old (" + std::to_string(older.size()) + " bytes)");
        const std::string lines = FileText(log);
        Check(lines.size() < 4096 && lines.find("a random ID (first byte 08)") != std::string::npos,
              "the debug file starts over with the new lines (" + std::to_string(lines.size()) +
                  " bytes): " + lines.substr(0, 300));
    }

    // The service stops and starts again after the open (on Windows it
    // stops with the last reader): the old context answers
    // SCARD_E_SERVICE_STOPPED, or ERROR_INVALID_HANDLE (6) as Windows
    // documents it, and the read makes a new one.
    for (const wchar_t *answer : {L"", L"6"}) {
        const std::wstring stopped = g_work + L"\\service-stopped" + answer;
        const std::string what = *answer == 0 ? "SCARD_E_SERVICE_STOPPED" : "ERROR_INVALID_HANDLE";
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"card:D4C3B2A1"},
                                   {L"ZELVIK_WINSCARD_STOPPED", stopped},
                                   {L"ZELVIK_WINSCARD_STOPPED_RESULT", answer}});
        zelvik.Click(btn2);
        HANDLE marker =
            CreateFileW(stopped.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        Check(marker != INVALID_HANDLE_VALUE, "the service restarts");
        CloseHandle(marker);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功",
                   "PC/SC: a read after the service restarted, the old context answering " + what);
        CheckEqual(zelvik.Text(edt_X_HEX), L"A1B2C3D4", "PC/SC: the number after the restart");
    }

    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"noservice"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -1", "PC/SC: no service");
    }
    {
        ZelvikProcess zelvik(exe, {{L"ZELVIK_WINSCARD", L"noreader"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -2", "PC/SC: no reader");
    }

    // The debug file names every result by its own name: each connect fails
    // with the next result of the table.
    {
        std::wstring codes;
        for (const PcscResult &result : kPcscResults) {
            wchar_t code[16];
            swprintf(code, 16, L"%s%08lX", codes.empty() ? L"" : L",", result.code);
            codes += code;
        }
        const std::wstring log = g_work + L"\\preadcard.log";
        ZelvikProcess zelvik(
            exe, {{L"ZELVIK_WINSCARD", L"errors:" + codes}, {L"PREADCARD_DEBUG_FILE", log}});
        zelvik.Click(btn2);
        for (size_t i = 0; i < sizeof(kPcscResults) / sizeof(kPcscResults[0]); ++i) {
            zelvik.Click(btn6);
        }
        const std::string lines = FileText(log);
        Check(lines.find("preadcard: reader \"Zelvik Test Reader 0\"") != std::string::npos,
              "the debug file holds the reader's lines");
        for (const PcscResult &result : kPcscResults) {
            char number[24];
            std::snprintf(number, sizeof(number), " (0x%08lX)", result.code);
            const size_t at = lines.find(number);
            Check(at != std::string::npos, std::string("debug line for ") + result.name);
            if (at != std::string::npos) {
                const size_t start = lines.rfind(' ', at - 1) + 1;
                CheckEqual(lines.substr(start, at - start), std::string(result.name),
                           std::string("the name of ") + number);
            }
        }
    }

    // Every read above went through System32's winscard.dll, and no planted
    // copy was ever loaded.
    for (const wchar_t *name : kPlantable) {
        const std::wstring marker = planted_log + L"\\loaded-" + name;
        Check(GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES,
              "the planted " + checks::Utf8(name) + " beside Zelvik.exe was never loaded");
    }
}

// PReadcardDll.dll called from several threads at once, as another program
// may call it: every call gives a result that one call alone could give.
typedef uint8_t(WINAPI *OpenFunction)(int32_t *);
typedef uint8_t(WINAPI *ReadFunction)(uint32_t *, uint32_t *);
typedef uint8_t(WINAPI *CloseFunction)();

struct Library {
    OpenFunction open;
    ReadFunction read;
    CloseFunction close;
    LONG impossible = 0;  // results that no single call gives
    LONG reads = 0;       // successful reads
};

// The program's own path, to start it again as a child.
std::wstring SelfPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// A child that the host program starts while the debug file is open, with
// every inheritable handle, holds no handle to it: once the library has
// closed it, nothing else has it open.
void DebugFileNotInherited(const Library &library) {
    const std::wstring log = g_work + L"\\inherited.log";
    _wputenv_s(L"PREADCARD_DEBUG_FILE", log.c_str());
    int32_t port = 0;
    library.open(&port);  // opens the debug file
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    std::wstring command = L"\"" + SelfPath() + L"\" sleep . .";
    const bool started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, /*inherit=*/TRUE, 0,
                                        nullptr, nullptr, &startup, &child) != 0;
    Check(started, "a child process starts while the debug file is open");
    library.close();
    _wputenv_s(L"PREADCARD_DEBUG_FILE", L"");
    library.open(&port);  // the library closes the debug file
    library.close();
    HANDLE alone = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(alone != INVALID_HANDLE_VALUE,
          "the debug file is held by nobody once the library closed it (error " +
              std::to_string(alone == INVALID_HANDLE_VALUE ? GetLastError() : 0) + ")");
    if (alone != INVALID_HANDLE_VALUE) {
        CloseHandle(alone);
    }
    if (started) {
        TerminateProcess(child.hProcess, 0);
        WaitForSingleObject(child.hProcess, 5000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

DWORD WINAPI Hammer(void *argument) {
    Library *library = static_cast<Library *>(argument);
    for (int i = 0; i < 3000; ++i) {
        switch ((i * 7 + GetCurrentThreadId()) % 3) {
            case 0: {
                int32_t port = 99;
                if (library->open(&port) == 0 || port != 1) {
                    InterlockedIncrement(&library->impossible);
                }
                break;
            }
            case 1: {
                uint32_t number = 0xEEEEEEEE;
                uint32_t extra = 0xEEEEEEEE;
                if (library->read(&number, &extra) != 0) {
                    InterlockedIncrement(&library->reads);
                    if (number != 0xA1B2C3D4 || extra != 4) {
                        InterlockedIncrement(&library->impossible);
                    }
                } else if (number != 0) {  // a failure leaves 0
                    InterlockedIncrement(&library->impossible);
                }
                break;
            }
            default:
                library->close();  // 0 or 1: either may be right
        }
    }
    return 0;
}

// A function of the DLL, as the plain function type that casts to any other.
void (*Function(HMODULE dll, const char *name))() {
    return reinterpret_cast<void (*)()>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

void ThreadsSection() {
    // The C runtime's copy of the environment, which the DLL reads.
    _putenv("PREADCARD_READER=sim:A1B2C3D4");
    HMODULE dll = LoadLibraryW((g_bin + L"\\PReadcardDll.dll").c_str());
    Check(dll != nullptr, "PReadcardDll.dll loads");
    if (dll == nullptr) {
        return;
    }
    Library library;
    library.open = reinterpret_cast<OpenFunction>(Function(dll, "GetReadCardPort"));
    library.read = reinterpret_cast<ReadFunction>(Function(dll, "ReadIdCard"));
    library.close = reinterpret_cast<CloseFunction>(Function(dll, "CloseReadCardPort"));
    std::vector<HANDLE> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(CreateThread(nullptr, 0, Hammer, &library, 0, nullptr));
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads) {
        CloseHandle(thread);
    }
    CheckEqual(library.impossible, 0L, "results that no single call gives");
    Check(library.reads > 0, "some reads found the port open");
    library.close();
    DebugFileNotInherited(library);
    FreeLibrary(dll);
}

// A 24-bit bitmap file, bottom-up rows padded to four bytes.
bool WriteBmp(const std::wstring &path, const std::vector<DWORD> &pixels, int width, int height) {
    const int row_bytes = (width * 3 + 3) & ~3;
    std::vector<BYTE> rows(static_cast<size_t>(row_bytes) * height);
    for (int y = 0; y < height; ++y) {
        BYTE *row = &rows[static_cast<size_t>(height - 1 - y) * row_bytes];
        for (int x = 0; x < width; ++x) {
            const DWORD pixel = pixels[static_cast<size_t>(y) * width + x];
            row[x * 3] = static_cast<BYTE>(pixel);
            row[x * 3 + 1] = static_cast<BYTE>(pixel >> 8);
            row[x * 3 + 2] = static_cast<BYTE>(pixel >> 16);
        }
    }
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(rows.size());
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(out, &file, sizeof(file), &written, nullptr);
    WriteFile(out, &info, sizeof(info), &written, nullptr);
    WriteFile(out, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
    CloseHandle(out);
    return written == rows.size();
}

void ScreenshotSection() {
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    zelvik.Click(btn2);
    zelvik.Click(btn6);
    CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", "read");
    Sleep(500);
    const SIZE client = ClientSize(zelvik.Window());
    Check(WriteBmp(g_work + L"\\read.bmp", Capture(zelvik.Window(), client.cx, client.cy),
                   client.cx, client.cy),
          "read.bmp written");
}

// The sections: each name, what it runs and what it checks.
struct Section {
    const wchar_t *name;
    void (*run)(const std::vector<std::wstring> &args);
    const char *help;
};

// How many of a control's pixels are in `colour`.
int CountColour(HWND control, COLORREF colour) {
    RECT rect;
    GetClientRect(control, &rect);
    const std::vector<DWORD> pixels = Capture(control, rect.right, rect.bottom);
    const DWORD bgrx = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    int count = 0;
    for (DWORD pixel : pixels) {
        count += (pixel & 0xFFFFFF) == bgrx ? 1 : 0;
    }
    return count;
}

// Whether `colour` comes to show in a control within two seconds.
bool ComesToShowColour(HWND control, COLORREF colour) {
    for (int i = 0; i < 20; ++i) {
        if (CountColour(control, colour) > 0) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

// The window in the system's colours, and the colours it takes under high
// contrast. Wine can neither turn high contrast on (its SPI_SETHIGHCONTRAST
// fails, SPI_GETHIGHCONTRAST always says off) nor change a running
// program's colours (each process keeps those it started with), so the
// window starts here in a changed scheme, and the choice under high
// contrast is checked from the window's own code.
void ContrastSection() {
    const COLORREF teal = RGB(0, 128, 128);
    const COLORREF green = RGB(0, 255, 0);
    const int elements[] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_WINDOWTEXT};
    const COLORREF scheme[] = {RGB(0, 0, 0), RGB(255, 255, 255), green};
    Check(SetSysColors(3, elements, scheme) != 0, "SetSysColors");

    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    zelvik.Click(btn2);
    HWND window = zelvik.Window();
    RECT client;
    GetClientRect(window, &client);
    const std::vector<DWORD> shown = Capture(window, client.right, client.bottom);
    CheckEqual(static_cast<long>(shown[2 * client.right + 2] & 0xFFFFFF), 0L,
               "the background in the scheme's button face");
    Check(ComesToShowColour(zelvik.Get(Label6), green), "Label6 in the scheme's window text");
    Check(ComesToShowColour(zelvik.Get(pnl_info), teal),
          "without high contrast the status text is teal");

    Check(!zelvik::HighContrastOn(), "high contrast is off here");
    CheckEqual(static_cast<long>(zelvik::StatusTextColour(true)),
               static_cast<long>(RGB(255, 255, 255)),
               "under high contrast the status text takes the button text colour");
    CheckEqual(static_cast<long>(zelvik::LabelTextColour(true)),
               static_cast<long>(RGB(255, 255, 255)),
               "under high contrast the labels take button text, the pair of the button face");
    CheckEqual(static_cast<long>(zelvik::LabelTextColour(false)), static_cast<long>(green),
               "without it the labels take window text");
    CheckEqual(static_cast<long>(zelvik::StatusTextColour(false)), static_cast<long>(teal),
               "without it the status text is teal");
}

struct ControlSearch {
    DWORD process;
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM parameter) {
    auto *search = reinterpret_cast<ControlSearch *>(parameter);
    if (GetDlgCtrlID(child) == search->id && IsWindowVisible(child)) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK SearchProcessWindow(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<ControlSearch *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process) {
        EnumChildWindows(window, MatchControl, parameter);
    }
    return search->found == nullptr;
}

// The control with `id` in any top-level window of the process, within
// ten seconds, or nullptr.
HWND FindProcessControl(DWORD process, int id) {
    ControlSearch search = {process, id, nullptr};
    for (int i = 0; i < 200 && search.found == nullptr; ++i) {
        EnumWindows(SearchProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(50);
        }
    }
    return search.found;
}

// The installer started by an administrator without /S: it asks whether to
// install for all users; Yes offers the 64-bit Program Files, No the user's
// own programs folder (NSIS's directory page shows the folder in its field
// 1019).
void InstallerOfferSection(const std::wstring &setup) {
    struct Answer {
        int button;
        const wchar_t *folder_ends;
        const char *what;
    };
    const Answer answers[] = {
        {IDYES, L"\\Program Files\\Zelvik", "Yes: for all users, in Program Files"},
        {IDNO, L"\\AppData\\Local\\Programs\\Zelvik (64-bit)",
         "No: for this user, in their programs folder"},
    };
    for (const Answer &answer : answers) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        std::wstring command = L"\"" + setup + L"\"";
        if (!CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info)) {
            Check(false, "the installer starts");
            return;
        }
        HWND box = nullptr;
        for (int i = 0; i < 400 && box == nullptr; ++i) {
            box = FindProcessWindow(info.dwProcessId, L"#32770");
            Sleep(box == nullptr ? 50 : 500);
        }
        const std::wstring question =
            box != nullptr ? ZelvikProcess::Text(GetDlgItem(box, 0xFFFF)) : L"";
        Check(question.find(L"for all users") != std::wstring::npos &&
                  GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr &&
                  GetDlgItem(box, IDCANCEL) != nullptr,
              "the installer asks, with Yes, No and Cancel, whether for all users");
        if (box != nullptr) {
            PostMessageW(box, WM_COMMAND, answer.button, 0);
        }
        HWND field = FindProcessControl(info.dwProcessId, 1019);
        const std::wstring folder = field != nullptr ? ZelvikProcess::Text(field) : L"";
        std::printf("%s: %s\n", answer.what, checks::Utf8(folder).c_str());
        const std::wstring ends = answer.folder_ends;
        Check(folder.size() > ends.size() &&
                  folder.compare(folder.size() - ends.size(), ends.size(), ends) == 0,
              answer.what);
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

const Section kSections[] = {
    {L"window", [](const auto &) { WindowSection(); },
     "layout, tab order, focus, keyboard, resize and overlap"},
    {L"announcement", [](const auto &) { AnnouncementSection(); },
     "each status message announced to screen readers"},
    {L"commands", [](const auto &) { CommandsSection(); },
     "the three commands through the real DLL's simulated reader"},
    {L"application", [](const auto &) { ApplicationSection(); },
     "the application title, its window, the error box, the end"},
    {L"binding", [](const auto &) { BindingSection(); }, "without the DLL"},
    {L"resources", [](const auto &) { ResourcesSection(); },
     "version resource, manifest, icon; the DLL's exports"},
    {L"dpi", [](const auto &) { DpiSection(); }, "at 144 pixels per inch"},
    {L"font",
     [](const std::vector<std::wstring> &args) {
         Check(args.size() >= 2, "font FACE OTHER FILE...");
         if (args.size() >= 2) {
             FontSection(args[0], args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
         }
     },
     "FACE OTHER FILE...: the labels drawn in FACE, not in OTHER; the font files are loaded "
     "here to draw them for comparison"},
    {L"pcsc", [](const auto &) { PcscSection(); },
     "the PC/SC backend on the scripted winscard.dll stand-in"},
    {L"threads", [](const auto &) { ThreadsSection(); },
     "the DLL called from several threads at once, and its debug file not inherited"},
    {L"sleep", [](const auto &) { Sleep(20000); }, "a child process that waits (for threads)"},
    {L"contrast", [](const auto &) { ContrastSection(); },
     "the window in another colour scheme; the colours under high contrast"},
    {L"installer",
     [](const std::vector<std::wstring> &args) {
         Check(args.size() == 1, "installer SETUP.exe");
         if (args.size() == 1) {
             InstallerOfferSection(args[0]);
         }
     },
     "SETUP.exe: the installer's question, for all users or for this one"},
    {L"fault", [](const auto &) { FaultSection(); },
     "an access violation in the library: the error box, the end"},
    {L"screenshot", [](const auto &) { ScreenshotSection(); },
     "writes WORK\\read.bmp, the client area after a read"},
};

}  // namespace

int wmain(int argc, wchar_t *argv[]) {
    if (argc < 4) {
        std::printf("usage: test_win32 SECTION BIN WORK [ARGS...]\n");
        for (const Section &known : kSections) {
            std::printf("  %-13s %s\n", checks::Utf8(known.name).c_str(), known.help);
        }
        return 2;
    }
    const std::wstring section = argv[1];
    // Pixels as they are: the window is measured at the screen's DPI.
    SetProcessDPIAware();
    g_bin = argv[2];
    g_work = argv[3];
    const std::vector<std::wstring> args(argv + 4, argv + argc);
    for (const Section &known : kSections) {
        if (section == known.name) {
            known.run(args);
            return checks::Summary(checks::Utf8(section).c_str());
        }
    }
    std::printf("unknown section\n");
    return 2;
}
