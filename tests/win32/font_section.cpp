// The labels drawn in the font the program chose, pixel for pixel.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// The same text drawn here, as a static control draws its caption.
std::vector<DWORD> Draw(const std::wstring &text, const std::wstring &face, BYTE charset, int width,
                        int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The minus asks for a character height of 14 pixels rather than a cell height of 14.
    // CreateFontW gives a substitute for a face it cannot find, so success here does not prove the
    // face is present.
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    HGDIOBJ old_font = SelectObject(memory, font);
    RECT rect = {0, 0, width, height};
    // A new bitmap's contents are undefined and the comparison covers the area around the letters
    // too, so the whole rectangle is painted first.
    FillRect(memory, &rect, GetSysColorBrush(COLOR_BTNFACE));
    SetBkColor(memory, GetSysColor(COLOR_BTNFACE));
    SetTextColor(memory, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(memory, text.c_str(), -1, &rect,
              DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(memory, old_font);
    DeleteObject(font);
    // GetDIBits, called in TakePixels, needs a bitmap that is selected into no DC. TakePixels then
    // frees the bitmap and both DCs.
    SelectObject(memory, old);
    return TakePixels(screen, memory, bitmap, width, height);
}

}  // namespace

void FontSection(const std::wstring &face, const std::wstring &other,
                 const std::vector<std::wstring> &files) {
    for (const std::wstring &file : files) {
        // FR_PRIVATE lends the font to this process alone: Draw can use it, but the program
        // started below gains nothing from it.
        Check(AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr) > 0,
              checks::Utf8(file) + " loads here");
    }
    ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
    Check(zelvik.HasWindow(), "the window shows");
    if (!zelvik.HasWindow()) {
        return;
    }
    // Capture copies from the screen, so the labels must have been painted by then.
    Sleep(300);
    for (Control label : {Label6, Label1}) {
        HWND control = zelvik.Get(label);
        RECT rect;
        GetClientRect(control, &rect);
        const std::vector<DWORD> shown = Capture(control, rect.right, rect.bottom);
        const std::wstring text = zelvik.Text(control);
        // SimSun is asked for with its character set, GB2312.
        const BYTE charset = face == L"SimSun" ? GB2312_CHARSET : DEFAULT_CHARSET;
        Check(shown == Draw(text, face, charset, rect.right, rect.bottom),
              Name(label) + " is drawn in " + checks::Utf8(face));
        // This catches a comparison that proves nothing: if both names fell back to one font, the
        // two drawings could match.
        Check(shown != Draw(text, other, DEFAULT_CHARSET, rect.right, rect.bottom),
              Name(label) + " is not drawn in " + checks::Utf8(other));
    }
}

}  // namespace zelvik_test
