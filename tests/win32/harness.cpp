// What the sections share: the folders, the program to start, the
// controls' names and the window's pixels.
#include "tests/win32/harness.h"

namespace zelvik_test {

std::wstring g_bin;
std::wstring g_work;

std::wstring Exe() {
    return g_bin + L"\\Zelvik.exe";
}

Environment Sim(const std::wstring &card) {
    return {{L"PREADCARD_READER", L"sim:" + card}};
}

std::string Name(Control control) {
    return zelvik::kControls[control].name;
}

SIZE ClientSize(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

void CheckFields(const ZelvikProcess &zelvik, const wchar_t *x_bin, const wchar_t *x_hex,
                 const wchar_t *d_bin, const wchar_t *d_hex, const std::string &what) {
    CheckEqual(zelvik.Text(edt_X_Bin), x_bin, what + ": edt_X_Bin");
    CheckEqual(zelvik.Text(edt_X_HEX), x_hex, what + ": edt_X_HEX");
    CheckEqual(zelvik.Text(edt_D_bin), d_bin, what + ": edt_D_bin");
    CheckEqual(zelvik.Text(edt_D_HEX), d_hex, what + ": edt_D_HEX");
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

}  // namespace zelvik_test
