// The sections of test_win32, each in a file of its own
// (tests/win32/*_section.cpp); test_win32.cpp runs the one asked for.
#ifndef ZELVIK_TESTS_WIN32_SECTIONS_H
#define ZELVIK_TESTS_WIN32_SECTIONS_H

#include <string>
#include <vector>

namespace zelvik_test {

void WindowSection();
void DpiSection();
void AnnouncementSection();
void CommandsSection();
void ApplicationSection();
void FaultSection();
void BindingSection();
void ResourcesSection();
void FontSection(const std::wstring &face, const std::wstring &other,
                 const std::vector<std::wstring> &files);
void PcscSection();
void ThreadsSection();
void ScreenshotSection();
void ContrastSection();
void InstallerOfferSection(const std::wstring &setup, const std::wstring &as_user,
                           const std::wstring &language);

}  // namespace zelvik_test

#endif
