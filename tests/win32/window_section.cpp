// The window's layout, tab order, focus, keyboard, resizing and overlap, and
// at 144 pixels per inch.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// Starts the program with a simulated card number and compares its real window with fixed numbers.
// WindowSection does all its steps in one process, and their order matters: the layout table is
// checked while the fields are still empty, the keyboard steps each start from the focus the last
// one left, and resizing and the DPI message come last because they change the size. DpiSection
// starts a process of its own and expects the same layout at one and a half times the size.
struct Expected {
    Control control;
    const wchar_t *window_class;
    // Label6 and Label2 both stand at 23, 39 because each is measured from its own group box, not
    // from the window.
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

// Makes four separate checks, so a failure tells which edge or size is off. A RECT's right and
// bottom are exclusive, so the plain differences are the width and height.
void CheckRect(HWND window, int left, int top, int width, int height, const std::string &what) {
    const RECT rect = RectInParent(window);
    CheckEqual(rect.left, left, what + " left");
    CheckEqual(rect.top, top, what + " top");
    CheckEqual(rect.right - rect.left, width, what + " width");
    CheckEqual(rect.bottom - rect.top, height, what + " height");
}

// Sets the client area's size, keeping the frame's.
void ResizeClient(HWND window, int width, int height) {
    // SetWindowPos takes the outer size, so the change wanted in the client area is added to it:
    // from 362 to 500 the whole window grows by 138, whatever the frame's thickness. The 0, 0
    // position is ignored under SWP_NOMOVE.
    RECT frame;
    GetWindowRect(window, &frame);
    const SIZE client = ClientSize(window);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + width - client.cx,
                 frame.bottom - frame.top + height - client.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// The rows from the first to the last that hold a dark (text) pixel.
int InkRows(const std::vector<DWORD> &pixels, int width, int height) {
    // -1 stands for no ink yet, since 0 is a valid row.
    int first = -1;
    int last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const DWORD p = pixels[static_cast<size_t>(y) * width + x];
            // All three colour channels must be dark, so a strong pure colour is not taken for
            // text. They share one limit, so the order of red and blue does not matter.
            if ((p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60) {
                // The first row stays and the last moves on, so blank rows between them count too:
                // ink in rows 5 and 18 only gives 14. One dark pixel settles a row.
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace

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
    // Left plus right is twice the frame's centre, and the screen's width is twice the screen's.
    // One pixel is allowed for an odd remainder: a frame 377 wide at 323 on a 1024 screen gives
    // 1023.
    Check(std::abs((frame.left + frame.right) - screen_width) <= 1 &&
              std::abs((frame.top + frame.bottom) - screen_height) <= 1,
          "centred on the screen");
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    Check((style & WS_THICKFRAME) && (style & WS_SYSMENU) && !(style & WS_MINIMIZEBOX) &&
              !(style & WS_MAXIMIZEBOX),
          "a sizeable frame with the system menu and close only");
    // This point is clear of every control, the nearest starting at 24, 20. The colours are read
    // from the screen itself, so another window lying over these points would spoil the checks.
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

    // The expected texts are those before any click, with the panel and fields empty, so this loop
    // must run before the keyboard steps fill them.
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
            // The three buttons are picked by name because the group boxes have the class Button
            // as well and must not be tab stops.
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
    // The list starts after btn2, which has the focus, and ends on it, so the wrap from the last
    // field to the first button is tested too.
    const Control order[] = {btn3, btn6, edt_X_Bin, edt_X_HEX, edt_D_bin, edt_D_HEX, btn2};
    for (Control next : order) {
        PressKey(VK_TAB);
        Check(zelvik.WaitForFocus(next), "Tab reaches " + Name(next));
    }
    // The same ring backwards, starting with the wrap. It ends on btn2, where the Space below
    // needs the focus.
    const Control back[] = {edt_D_HEX, edt_D_bin, edt_X_HEX, edt_X_Bin, btn6, btn3, btn2};
    for (Control previous : back) {
        PressKey(VK_TAB, true);
        Check(zelvik.WaitForFocus(previous), "Shift+Tab reaches " + Name(previous));
    }

    // Space and Enter click the focused button.
    PressKey(VK_SPACE);
    // The panel's text is read just once, unlike the focus, which is waited for, so the click
    // needs this time to take effect.
    Sleep(200);
    CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", "Space on btn2");
    // Two Tabs pass btn3 without pressing it, so the port that Space opened is still open for the
    // read.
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
    // 2712847316 is 0xA1B2C3D4 in decimal, left there by the read above.
    CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "typing into edt_X_Bin");

    // Resizing moves only the panel; below 364 px the second box lies over it.
    RECT before[zelvik::kControlCount];
    // The control's value is also the index here, so the enumeration has to run from 0 without
    // gaps.
    for (size_t c = 0; c < zelvik::kControlCount; ++c) {
        before[c] = RectInParent(zelvik.Get(static_cast<Control>(c)));
    }
    ResizeClient(window, 500, 340);
    Sleep(200);
    // The panel keeps its height of 47 at the bottom edge and takes the full width: 340 - 47 =
    // 293.
    CheckRect(zelvik.Get(pnl_info), 0, 293, 500, 47, "pnl_info after resize");
    for (size_t c = 0; c < zelvik::kControlCount; ++c) {
        if (c == pnl_info) {
            continue;
        }
        const RECT now = RectInParent(zelvik.Get(static_cast<Control>(c)));
        Check(EqualRect(&now, &before[c]) != 0, Name(static_cast<Control>(c)) + " stays in place");
    }
    POINT overlap = {100, 310};  // in GroupBox1 (207..317) and pnl_info (293..340)
    // GroupBox1 ends at 317 and the panel starts at 293, so both cover this point, and the call
    // returns the one higher in the z-order.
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
    // These are the layout's client sizes doubled, 724 by 754, but given as an outer rectangle. A
    // window that simply took it would lose the frame's share from its client area and fail the
    // checks below.
    RECT suggested = {at96.left, at96.top, at96.left + 2 * 362, at96.top + 2 * 377};
    SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192),
                 reinterpret_cast<LPARAM>(&suggested));
    Sleep(200);
    const SIZE at192 = ClientSize(window);
    CheckEqual(at192.cx, 724, "client width after WM_DPICHANGED to 192 DPI");
    CheckEqual(at192.cy, 754, "client height after WM_DPICHANGED to 192 DPI");
    CheckRect(zelvik.Get(pnl_info), 0, 754 - 94, 724, 94, "pnl_info at 192 DPI");
    const RECT second_box = RectInParent(zelvik.Get(GroupBox1));
    // The box ends at 2 * 317 = 634 and the panel starts at 660, so at full layout size they no
    // longer overlap.
    Check(second_box.bottom <= 754 - 94, "the second box ends above the panel at 192 DPI");
}

// Nothing in this function sets the DPI, so it has to be 144 before the program starts here.
void DpiSection() {
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    const SIZE client = ClientSize(zelvik.Window());
    CheckEqual(client.cx, 543, "client width at 144 DPI");
    // Halves are rounded up: 377 * 1.5 = 565.5 gives 566, and likewise btn2's width of 103 gives
    // 155 and the panel's height of 47 gives 71.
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
        // The width goes to both calls because InkRows uses it as the length of a pixel row. For
        // grp1, 40 rows stop short of its highest child, edt_X_Bin, at 33 * 1.5 = 49.5.
        const int ink = InkRows(Capture(control, rect.right, height), rect.right, height);
        std::printf("%s: ink %d rows high at 144 DPI\n", Name(font.control).c_str(), ink);
        // The integer bounds are 15 to 22 rows for Label6 and 12 to 18 for grp1. Ink no taller
        // than the 96-DPI fonts, 14 and 11 pixels, falls just below them, and so does a blank
        // capture, which gives 0.
        Check(ink >= font.font_pixels * 3 / 4 && ink <= font.font_pixels + 1,
              Name(font.control) + "'s caption drawn at 144 DPI: ink " + std::to_string(ink) +
                  " rows for a " + std::to_string(font.font_pixels) + "-pixel font");
    }
}

}  // namespace zelvik_test
