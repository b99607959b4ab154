// A WH_CALLWNDPROC hook that the contrast section sets on Zelvik.exe's
// thread, so that Windows (here Wine) loads it into the program: each
// window that receives WM_SYSCOLORCHANGE is written to the file that
// ZELVIK_HOOK_LOG names in the program's environment, as its control ID
// (0 for the main window), one a line.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) LRESULT CALLBACK
    RecordColourChange(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT *message = reinterpret_cast<const CWPSTRUCT *>(lparam);
        wchar_t path[MAX_PATH] = {};
        if (message->message == WM_SYSCOLORCHANGE &&
            GetEnvironmentVariableW(L"ZELVIK_HOOK_LOG", path, MAX_PATH) > 0) {
            HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                char line[32];
                const int length =
                    std::snprintf(line, sizeof(line), "%d\n", GetDlgCtrlID(message->hwnd));
                DWORD written = 0;
                WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
                CloseHandle(file);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
