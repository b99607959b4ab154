// Zelvik.exe and PReadcardDll.dll under Wine, from outside the process:
//   test_win32 SECTION BIN WORK [ARGS...]
// BIN holds Zelvik.exe, PReadcardDll.dll and the test doubles' folders;
// WORK is an empty folder of the test's own. The sections are listed in
// kSections below, each section in a file of its own (*_section.cpp);
// test_win32 without arguments prints them.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/checks.h"
#include "tests/win32/harness.h"
#include "tests/win32/sections.h"

using namespace zelvik_test;

namespace {

// The sections: each name, what it runs and what it checks.
struct Section {
    const wchar_t *name;
    void (*run)(const std::vector<std::wstring> &args);
    const char *help;
};

const Section kSections[] = {
    {L"window", [](const auto &) { WindowSection(); },
     "layout, tab order, focus, keyboard, resize and overlap"},
    {L"announcement", [](const auto &) { AnnouncementSection(); },
     "each status message announced to screen readers"},
    {L"commands", [](const auto &) { CommandsSection(); },
     "the three commands through the real DLL's simulated reader"},
    {L"application", [](const auto &) { ApplicationSection(); },
     "the application title, its window, the error box, the end"},
    {L"binding", [](const auto &) { BindingSection(); }, "without the DLL"},
    {L"resources", [](const auto &) { ResourcesSection(); },
     "version resource, manifest, icon; the DLL's exports"},
    {L"dpi", [](const auto &) { DpiSection(); }, "at 144 pixels per inch"},
    {L"font",
     [](const std::vector<std::wstring> &args) {
         Check(args.size() >= 2, "font FACE OTHER FILE...");
         if (args.size() >= 2) {
             FontSection(args[0], args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
         }
     },
     "FACE OTHER FILE...: the labels drawn in FACE, not in OTHER; the font files are loaded "
     "here to draw them for comparison"},
    {L"pcsc", [](const auto &) { PcscSection(); },
     "the PC/SC backend on the scripted winscard.dll stand-in"},
    {L"threads", [](const auto &) { ThreadsSection(); },
     "the DLL called from several threads at once, and its debug file not inherited"},
    {L"sleep", [](const auto &) { Sleep(20000); }, "a child process that waits (for threads)"},
    {L"contrast", [](const auto &) { ContrastSection(); },
     "the window in another colour scheme; the colours under high contrast"},
    {L"installer",
     [](const std::vector<std::wstring> &args) {
         Check(args.size() == 2 || args.size() == 3, "installer SETUP.exe AS_USER.exe [zh]");
         if (args.size() >= 2) {
             InstallerOfferSection(args[0], args[1], args.size() == 3 ? args[2] : L"");
         }
     },
     "SETUP.exe AS_USER.exe [zh]: the installer's question and refusals, as an administrator "
     "and as a standard user (AS_USER.exe); zh: the question on a Chinese Windows"},
    {L"fault", [](const auto &) { FaultSection(); },
     "an access violation in the library: the error box, the end"},
    {L"screenshot", [](const auto &) { ScreenshotSection(); },
     "writes WORK\\read.bmp, the client area after a read"},
};

}  // namespace

int wmain(int argc, wchar_t *argv[]) {
    if (argc < 4) {
        std::printf("usage: test_win32 SECTION BIN WORK [ARGS...]\n");
        for (const Section &known : kSections) {
            std::printf("  %-13s %s\n", checks::Utf8(known.name).c_str(), known.help);
        }
        return 2;
    }
    const std::wstring section = argv[1];
    // Pixels as they are: the window is measured at the screen's DPI.
    SetProcessDPIAware();
    g_bin = argv[2];
    g_work = argv[3];
    const std::vector<std::wstring> args(argv + 4, argv + argc);
    for (const Section &known : kSections) {
        if (section == known.name) {
            known.run(args);
            return checks::Summary(checks::Utf8(section).c_str());
        }
    }
    std::printf("unknown section\n");
    return 2;
}
