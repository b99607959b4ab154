// The window in another colour scheme, and the colours it chooses under high
// contrast.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"
#include "ui/win32/contrast.h"

namespace zelvik_test {

namespace {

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

// A colour change reaches every control, those inside the group boxes too:
// the main window is told with WM_SYSCOLORCHANGE, as Windows tells a
// program's top-level windows, and a hook in the program's thread records
// each window that is told. (Wine cannot change a running program's
// colours, so nothing on the screen shows it.)
void ColourChangeReachesEveryControl() {
    const std::wstring log = g_work + L"\\colour-changes.txt";
    ZelvikProcess zelvik(Exe(),
                         {{L"PREADCARD_READER", L"sim:A1B2C3D4"}, {L"ZELVIK_HOOK_LOG", log}});
    HMODULE hook_dll = LoadLibraryW((g_bin + L"\\hook\\colour_hook.dll").c_str());
    const auto record =
        reinterpret_cast<HOOKPROC>(  // through void (*)(), the cast that says "any function"
            reinterpret_cast<void (*)()>(GetProcAddress(hook_dll, "RecordColourChange")));
    Check(zelvik.HasWindow() && record != nullptr, "the window and the hook");
    if (!zelvik.HasWindow() || record == nullptr) {
        return;
    }
    const DWORD thread = GetWindowThreadProcessId(zelvik.Window(), nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, record, hook_dll, thread);
    Check(hook != nullptr, "the hook is set on the program's thread");
    DWORD_PTR result = 0;
    SendMessageTimeoutW(zelvik.Window(), WM_SYSCOLORCHANGE, 0, 0, SMTO_BLOCK, 5000, &result);
    if (hook != nullptr) {
        UnhookWindowsHookEx(hook);
    }
    const std::string told = "\n" + FileText(log);
    Check(told.find("\n0\n") != std::string::npos, "the main window is told: " + told);
    for (size_t c = 0; c < zelvik::kControlCount; ++c) {
        const Control control = static_cast<Control>(c);
        const std::string id = std::to_string(GetDlgCtrlID(zelvik.Get(control)));
        Check(told.find("\n" + id + "\n") != std::string::npos,
              Name(control) + " is told of the colour change");
    }
    FreeLibrary(hook_dll);
}

}  // namespace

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
    ColourChangeReachesEveryControl();
}

}  // namespace zelvik_test
