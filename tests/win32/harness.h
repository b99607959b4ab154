// What the sections of test_win32 share: the folders it was given, the
// program to start, the controls' names, the fields' check and the pixels
// of a window.
#ifndef ZELVIK_TESTS_WIN32_HARNESS_H
#define ZELVIK_TESTS_WIN32_HARNESS_H

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/win32/checks.h"
#include "tests/win32/zelvik_process.h"

namespace zelvik_test {

using checks::Check;
using checks::CheckEqual;

// BIN: Zelvik.exe, PReadcardDll.dll and the doubles' folders; WORK: an
// empty folder of the test's own.
extern std::wstring g_bin;
extern std::wstring g_work;

// BIN's Zelvik.exe, and the setting of the simulated reader with `card`.
std::wstring Exe();
Environment Sim(const std::wstring &card);

// A control's name in the window's table.
std::string Name(Control control);

SIZE ClientSize(HWND window);

// The four number fields hold these texts.
void CheckFields(const ZelvikProcess &zelvik, const wchar_t *x_bin, const wchar_t *x_hex,
                 const wchar_t *d_bin, const wchar_t *d_hex, const std::string &what);

// A bitmap's pixels as 32-bit BGRX rows, the X cleared; frees the bitmap
// and both DCs.
std::vector<DWORD> TakePixels(HDC screen, HDC memory, HBITMAP bitmap, int width, int height);

// The pixels of a window's client area, as TakePixels gives them.
std::vector<DWORD> Capture(HWND window, int width, int height);

// The whole of a file, or "" when it cannot be read.
std::string FileText(const std::wstring &path);

}  // namespace zelvik_test

#endif
