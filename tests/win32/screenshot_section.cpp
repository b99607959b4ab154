// The client area after a read, written as a bitmap for the reference
// picture.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// A 24-bit bitmap file, bottom-up rows padded to four bytes.
bool WriteBmp(const std::wstring &path, const std::vector<DWORD> &pixels, int width, int height) {
    // Rounds up to a multiple of four: a width of 5 needs 15 bytes and gets 16. The padding stays
    // zero from the vector's initialisation.
    const int row_bytes = (width * 3 + 3) & ~3;
    std::vector<BYTE> rows(static_cast<size_t>(row_bytes) * height);
    for (int y = 0; y < height; ++y) {
        // The top line goes last: with a height of 3, y = 0 lands in row 2. A positive biHeight
        // declares this order.
        BYTE *row = &rows[static_cast<size_t>(height - 1 - y) * row_bytes];
        for (int x = 0; x < width; ++x) {
            const DWORD pixel = pixels[static_cast<size_t>(y) * width + x];
            // Blue comes first in the file and sits in the pixel's lowest byte: 0x00112233 is
            // stored as 33 22 11.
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
    // The pixels follow both headers directly: 14 + 40 = 54 bytes.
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

}  // namespace

void ScreenshotSection() {
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    // A failed Check does not end the section, so the return keeps the clicks from going to a
    // missing window.
    if (!zelvik.HasWindow()) {
        return;
    }
    zelvik.Click(btn2);
    zelvik.Click(btn6);
    CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", "read");
    // The label's text can be right before the window has repainted; the pause leaves time for
    // that before the capture.
    Sleep(500);
    const SIZE client = ClientSize(zelvik.Window());
    // The same size goes to Capture and WriteBmp, which indexes width * height pixels without a
    // bounds check.
    Check(WriteBmp(g_work + L"\\read.bmp", Capture(zelvik.Window(), client.cx, client.cy),
                   client.cx, client.cy),
          "read.bmp written");
}

}  // namespace zelvik_test
