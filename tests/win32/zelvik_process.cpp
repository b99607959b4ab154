/*
 * Starts a program, finds its main window by process ID and class, and drives it from outside with
 * window messages and simulated keys. The constructor does the starting and waiting, and the other
 * methods work on the process handles and window handle it leaves behind. A failed start leaves
 * both empty, so HasWindow comes before clicks and texts. The waits have time limits, so a stuck
 * program delays a test instead of hanging it.
 */
#include "zelvik_process.h"

#include <cstdio>

namespace {

struct Search {
    DWORD process;
    const wchar_t *window_class;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match, so the topmost fitting window wins. The
// class must match exactly, including case.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<Search *>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && ClassOf(window) == search->window_class &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD process, const wchar_t *window_class) {
    Search search = {process, window_class, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so its result can't tell success
    // from failure; found does.
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

ZelvikProcess::ZelvikProcess(const std::wstring &exe, const Environment &environment) {
    // The child gets a copy of this process's environment, so the variables must be set before
    // CreateProcessW and are deleted again right after it.
    for (const auto &[name, value] : environment) {
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // CreateProcessW may write to the command line, hence a string of its own; the quotes keep a
    // path with spaces as one argument.
    std::wstring command = L"\"" + exe + L"\"";
    const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &info_);
    for (const auto &entry : environment) {
        SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    }
    if (!started) {
        // A null hProcess marks a failed start for Close and the destructor.
        info_ = {};
        return;
    }
    WaitForInputIdle(info_.hProcess, 20000);
    for (int i = 0; i < 600 && window_ == nullptr; ++i) {
        window_ = FindProcessWindow(info_.dwProcessId, L"Tfrm_Main");
        // This wait is also the pause between tries: 600 rounds of 50 ms give the window about 30
        // seconds.
        if (window_ == nullptr && WaitForSingleObject(info_.hProcess, 50) == WAIT_OBJECT_0) {
            break;  // it ended without a window
        }
    }
    if (window_ == nullptr) {
        std::printf("no window from %ls: exit code 0x%08lX\n", exe.c_str(), ExitCode());
    }
}

ZelvikProcess::~ZelvikProcess() {
    if (info_.hProcess != nullptr) {
        if (!Close()) {
            TerminateProcess(info_.hProcess, 1);
        }
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
}

HWND ZelvikProcess::Get(Control control) const {
    HWND parent = window_;
    // GetDlgItem finds direct children only, so controls numbered between the two group boxes are
    // looked up in grp1 and those after GroupBox1 in GroupBox1. Reordering the enum changes which
    // parent is asked.
    if (control > grp1 && control < GroupBox1) {
        parent = GetDlgItem(window_, 100 + grp1);
    } else if (control > GroupBox1) {
        parent = GetDlgItem(window_, 100 + GroupBox1);
    }
    return GetDlgItem(parent, 100 + control);
}

std::wstring ZelvikProcess::Text(HWND window) {
    wchar_t text[256] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000, &length);
    // The reply to WM_GETTEXT is the number of characters copied, at most 255 here.
    return std::wstring(text, length);
}

void ZelvikProcess::Click(Control button) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Get(button), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
    // Sent messages are handled before posted ones: the WM_NULL comes back
    // after the click's own messages have run.
    SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
}

HWND ZelvikProcess::Focus() const {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof(gui);
    // GetFocus would see only the calling thread's focus; this asks the child's first thread.
    return GetGUIThreadInfo(info_.dwThreadId, &gui) ? gui.hwndFocus : nullptr;
}

bool ZelvikProcess::WaitForFocus(Control control) const {
    for (int i = 0; i < 100; ++i) {
        if (Focus() == Get(control)) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

HWND ZelvikProcess::FindMessageBox() const {
    for (int i = 0; i < 100; ++i) {
        // #32770 is the system's dialog class, so other visible dialogs match too. The search
        // lasts about 5 seconds.
        HWND box = FindProcessWindow(info_.dwProcessId, L"#32770");
        if (box != nullptr) {
            return box;
        }
        Sleep(50);
    }
    return nullptr;
}

bool ZelvikProcess::Close() {
    if (info_.hProcess == nullptr) {
        return true;
    }
    if (window_ != nullptr && IsWindow(window_)) {
        // Posting returns at once, so the time limit lies in the wait below. A second call after
        // the process ended returns true immediately.
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    return WaitForSingleObject(info_.hProcess, 10000) == WAIT_OBJECT_0;
}

DWORD ZelvikProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

DWORD RunToEnd(const std::wstring &exe, DWORD milliseconds) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::wstring command = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        // The top bit sets start errors apart from small exit codes: error 193 comes back as
        // 0x800000C1.
        return GetLastError() | 0x80000000u;  // the loader refused it before it ran
    }
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, milliseconds) == WAIT_OBJECT_0) {
        GetExitCodeProcess(info.hProcess, &code);
    } else {
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

void PressKey(WORD key, bool shift) {
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift) {
        add(VK_SHIFT, false);
    }
    add(key, false);
    add(key, true);
    if (shift) {
        add(VK_SHIFT, true);
    }
    // One SendInput call keeps other input from slipping between the Shift and key events. It
    // returns before the target has handled them, hence the pause.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(100);
}

RECT RectInParent(HWND control) {
    RECT rect;
    GetWindowRect(control, &rect);
    // The rectangle is mapped as two points, from the screen (nullptr) to the parent.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

bool CopyInto(const std::wstring &from, const std::wstring &folder, const std::wstring &name) {
    CreateDirectoryW(folder.c_str(), nullptr);
    // The 32-bit throwing double takes its shared libgcc along.
    const std::wstring runtime =
        from.substr(0, from.find_last_of(L'\\') + 1) + L"libgcc_s_dw2-1.dll";
    // For a bare file name find_last_of gives npos, and npos + 1 is 0, so the DLL is looked for in
    // the current directory.
    if (GetFileAttributesW(runtime.c_str()) != INVALID_FILE_ATTRIBUTES) {
        CopyFileW(runtime.c_str(), (folder + L"\\libgcc_s_dw2-1.dll").c_str(), FALSE);
    }
    return CopyFileW(from.c_str(), (folder + L"\\" + name).c_str(), FALSE) != 0;
}
