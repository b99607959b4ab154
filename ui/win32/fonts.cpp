#include "fonts.h"

#include <string>

#include "resource_ids.h"
#include "text.h"
#include "ui/window_layout.h"

namespace zelvik {

namespace {

int CALLBACK FoundFamily(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found) {
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

bool SystemHasFamily(const std::wstring &family) {
    LOGFONTW query = {};
    query.lfCharSet = DEFAULT_CHARSET;
    family.copy(query.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &query, FoundFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

void LoadFontResource(int id) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RCDATA
    HGLOBAL data = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    if (data == nullptr) {
        return;
    }
    DWORD installed = 0;
    AddFontMemResourceEx(LockResource(data), SizeofResource(nullptr, resource), nullptr,
                         &installed);
}

struct Families {
    std::wstring window;
    std::wstring control;
    BYTE control_charset;
};

// Chosen once: the system's font where it has it, or the program's own,
// which then lives in the process until it ends.
const Families &ChosenFamilies() {
    static const Families families = [] {
        Families chosen{Widen(kWindowFontStandIn), Widen(kControlFontStandIn), DEFAULT_CHARSET};
        bool system_song = false;
        for (const std::wstring &song :
             {Widen(kControlFontFamily), Widen(kControlFontFamilyLatin)}) {
            if (SystemHasFamily(song)) {
                chosen.control = song;
                chosen.control_charset = GB2312_CHARSET;
                system_song = true;
                break;
            }
        }
        // MS Sans Serif has no Chinese characters: Windows draws those of
        // the group box captions from SimSun, through font linking. Without
        // SimSun beside it (Wine 10 has an MS Sans Serif of its own, and no
        // link) they would be empty boxes: then the program's own font
        // draws the whole caption.
        const bool system_sans = system_song && SystemHasFamily(Widen(kWindowFontFamily));
        if (system_sans) {
            chosen.window = Widen(kWindowFontFamily);
        }
        if (!system_song) {
            LoadFontResource(IDR_FONT_SONG);
        }
        if (!system_sans) {
            LoadFontResource(IDR_FONT_SANS);
        }
        return chosen;
    }();
    return families;
}

HFONT MakeFont(const std::wstring &family, int pixels, BYTE charset, UINT dpi) {
    // A negative height is the characters' own height, as the layout gives it.
    return CreateFontW(-MulDiv(pixels, static_cast<int>(dpi), kLayoutDpi), 0, 0, 0, FW_NORMAL,
                       FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

}  // namespace

WindowFonts MakeFonts(UINT dpi) {
    const Families &families = ChosenFamilies();
    WindowFonts fonts;
    fonts.window = MakeFont(families.window, kWindowFontPixels, DEFAULT_CHARSET, dpi);
    fonts.control = MakeFont(families.control, kControlFontPixels, families.control_charset, dpi);
    return fonts;
}

void DeleteFonts(WindowFonts *fonts) {
    for (HFONT *font : {&fonts->window, &fonts->control}) {
        if (*font != nullptr) {
            DeleteObject(*font);
            *font = nullptr;
        }
    }
}

}  // namespace zelvik
