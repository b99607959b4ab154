// Where the Windows programs' run-time DLLs come from: System32 only. A
// DLL lying beside a program (a download folder's planted copy) is never
// loaded in place of a system one; PReadcardDll.dll, bound when a program
// loads, is still found beside it. The reader library loads winscard.dll
// the same way, being loaded itself by other makers' programs.
#ifndef ZELVIK_WINDOWS_SYSTEM_DLLS_H
#define ZELVIK_WINDOWS_SYSTEM_DLLS_H

#include <windows.h>

namespace win32 {

// From now on every DLL that the process loads by name, and their own
// imports, come from System32 (SetDefaultDllDirectories, where Windows has
// it: Windows 8, and 7 with its update KB2533623). First thing at start.
void LoadDllsFromSystem32Only();

// System32's DLL `name`, by its full path; nullptr when it does not load.
HMODULE LoadSystemDll(const wchar_t *name);

// A function of a loaded DLL by its name, as the pointer type Function;
// nullptr without the DLL or the function (one that an older Windows
// lacks is looked up, not bound).
template <typename Function>
Function DllFunction(HMODULE dll, const char *name) {
    if (dll == nullptr) {
        return nullptr;
    }
    // Through the generic function type, which any function pointer may be
    // cast from and to.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

}  // namespace win32

#endif
