// The application title and window, the error box for an exception or a
// fault in the library, and the program without its DLL.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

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

}  // namespace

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

}  // namespace zelvik_test
