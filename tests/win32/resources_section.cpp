// The version resource, the manifest, the icon, and the DLL's exports.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// Looks up one string in a version block that GetFileVersionInfoW has already filled. The pointer
// VerQueryValueW gives back points into data, so the text is returned as a copy. A missing string
// comes back as "(none)", which makes the caller's comparison fail with a readable value.
std::wstring VersionString(const std::vector<BYTE> &data, const wchar_t *name) {
    wchar_t *value = nullptr;
    UINT length = 0;
    // The path names a single language and code page block; the same string stored under another
    // block is not found.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void **>(&value), &length) ||
        value == nullptr) {
        return L"(none)";
    }
    // For strings the length counts characters with the closing NUL: "Zelvik" gives 7, and 6 are
    // kept. The test for 0 keeps the unsigned subtraction from wrapping round.
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

}  // namespace

void ResourcesSection() {
    // The library's own version resource.
    const std::wstring library = g_bin + L"\\PReadcardDll.dll";
    const DWORD dll_size = GetFileVersionInfoSizeW(library.c_str(), nullptr);
    std::vector<BYTE> dll_data(dll_size);
    // A size of 0 means no version resource; the && then skips the read into an empty buffer.
    Check(dll_size > 0 && GetFileVersionInfoW(library.c_str(), 0, dll_size, dll_data.data()),
          "PReadcardDll.dll has a version resource");
    if (dll_size > 0) {
        CheckEqual(VersionString(dll_data, L"FileVersion"), ZELVIK_FILE_VERSION_TEXT,
                   "PReadcardDll.dll's FileVersion");
        CheckEqual(VersionString(dll_data, L"OriginalFilename"), L"PReadcardDll.dll",
                   "PReadcardDll.dll's OriginalFilename");
    }

    const DWORD size = GetFileVersionInfoSizeW(Exe().c_str(), nullptr);
    std::vector<BYTE> data(size);
    Check(size > 0 && GetFileVersionInfoW(Exe().c_str(), 0, size, data.data()),
          "a version resource");
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root block holds the binary version numbers, and fixed points into data, so data must
    // outlive its use.
    if (size > 0 &&
        VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length)) {
        // Each half packs two 16-bit numbers, the first in the upper bits: 1 and 2 would give
        // 0x00010002.
        const long high = (ZELVIK_VERSION_MAJOR << 16) | ZELVIK_VERSION_MINOR;
        const long low = (ZELVIK_VERSION_PATCH << 16) | ZELVIK_VERSION_TWEAK;
        CheckEqual(static_cast<long>(fixed->dwFileVersionMS), high, "FILEVERSION major.minor");
        CheckEqual(static_cast<long>(fixed->dwFileVersionLS), low, "FILEVERSION .patch.tweak");
        CheckEqual(static_cast<long>(fixed->dwProductVersionMS), high,
                   "PRODUCTVERSION major.minor");
        CheckEqual(static_cast<long>(fixed->dwProductVersionLS), low,
                   "PRODUCTVERSION .patch.tweak");
        CheckEqual(VersionString(data, L"FileDescription"), L"Zelvik", "FileDescription");
        CheckEqual(VersionString(data, L"ProductName"), L"Zelvik", "ProductName");
        CheckEqual(VersionString(data, L"FileVersion"), ZELVIK_FILE_VERSION_TEXT, "FileVersion");
        CheckEqual(VersionString(data, L"ProductVersion"), ZELVIK_PRODUCT_VERSION_TEXT,
                   "ProductVersion");
    }

    // Mapped as data, the program's resources can be read without running its code or loading its
    // imports.
    HMODULE exe = LoadLibraryExW(Exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    Check(manifest != nullptr, "a manifest");
    if (manifest != nullptr) {
        const char *text = static_cast<const char *>(LockResource(LoadResource(exe, manifest)));
        // Resource bytes carry no closing NUL, so the length comes from SizeofResource.
        const std::string xml(text, SizeofResource(exe, manifest));
        // Parts are matched literally, spacing and attribute order included; the leading ">" and
        // the closing tag pin an element's whole value.
        for (const char *part : {
                 ">True/PM</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
                 "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                 "level=\"asInvoker\"",
                 "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                 "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                 "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                 "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
             }) {
            Check(xml.find(part) != std::string::npos, std::string("the manifest has ") + part);
        }
    }
    Check(
        FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)) != nullptr,  // RT_GROUP_ICON
        "a main icon");
    FreeLibrary(exe);

    // This is a full load, unlike the one above, since the exports are looked up by
    // GetProcAddress.
    HMODULE dll = LoadLibraryW((g_bin + L"\\PReadcardDll.dll").c_str());
    Check(dll != nullptr, "PReadcardDll.dll loads");
    for (const char *name :
         {"GetReadCardPort", "ReadIdCard", "CloseReadCardPort", "ReadIdCardInfo", "PreadcardOpen",
          "PreadcardRead", "PreadcardWait", "PreadcardCancel", "PreadcardClose",
          "PreadcardListReaders", "PreadcardReasonText", "PreadcardPortText", "PreadcardVersion"}) {
        // The lookup is exact and case-sensitive, so a decorated name such as _ReadIdCard@8 would
        // not match.
        Check(GetProcAddress(dll, name) != nullptr, std::string("exports ") + name);
    }
    FreeLibrary(dll);
}

}  // namespace zelvik_test
