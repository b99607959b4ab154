// A DLL planted beside Zelvik.exe under a system DLL's name (winscard.dll,
// oleacc.dll, ...), as a download folder may hold one: when anything loads
// it, it leaves a file named after itself in the folder that
// ZELVIK_PLANTED_LOG names. It exports nothing of the DLL it pretends to be.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ZELVIK_PLANTED_LOG", folder, MAX_PATH);
    wchar_t path[MAX_PATH];
    const DWORD path_length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || path_length == 0) {
        return TRUE;
    }
    std::wstring name(path, path_length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::wstring marker = std::wstring(folder, length) + L"\\loaded-" + name;
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return TRUE;
}
