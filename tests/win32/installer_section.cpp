// The installer's question, for all users or for this one.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

struct ControlSearch {
    DWORD process;
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND child, LPARAM parameter) {
    auto *search = reinterpret_cast<ControlSearch *>(parameter);
    if (GetDlgCtrlID(child) == search->id && IsWindowVisible(child)) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK SearchProcessWindow(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<ControlSearch *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process) {
        EnumChildWindows(window, MatchControl, parameter);
    }
    return search->found == nullptr;
}

// The control with `id` in any top-level window of the process, within
// ten seconds, or nullptr.
HWND FindProcessControl(DWORD process, int id) {
    ControlSearch search = {process, id, nullptr};
    for (int i = 0; i < 200 && search.found == nullptr; ++i) {
        EnumWindows(SearchProcessWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(50);
        }
    }
    return search.found;
}

}  // namespace

// The installer started by an administrator without /S: it asks whether to
// install for all users; Yes offers the 64-bit Program Files, No the user's
// own programs folder (NSIS's directory page shows the folder in its field
// 1019).
void InstallerOfferSection(const std::wstring &setup) {
    struct Answer {
        int button;
        const wchar_t *folder_ends;
        const char *what;
    };
    const Answer answers[] = {
        {IDYES, L"\\Program Files\\Zelvik", "Yes: for all users, in Program Files"},
        {IDNO, L"\\AppData\\Local\\Programs\\Zelvik (64-bit)",
         "No: for this user, in their programs folder"},
    };
    for (const Answer &answer : answers) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        std::wstring command = L"\"" + setup + L"\"";
        if (!CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info)) {
            Check(false, "the installer starts");
            return;
        }
        HWND box = nullptr;
        for (int i = 0; i < 400 && box == nullptr; ++i) {
            box = FindProcessWindow(info.dwProcessId, L"#32770");
            Sleep(box == nullptr ? 50 : 500);
        }
        const std::wstring question =
            box != nullptr ? ZelvikProcess::Text(GetDlgItem(box, 0xFFFF)) : L"";
        Check(question.find(L"for all users") != std::wstring::npos &&
                  GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr &&
                  GetDlgItem(box, IDCANCEL) != nullptr,
              "the installer asks, with Yes, No and Cancel, whether for all users");
        if (box != nullptr) {
            PostMessageW(box, WM_COMMAND, answer.button, 0);
        }
        HWND field = FindProcessControl(info.dwProcessId, 1019);
        const std::wstring folder = field != nullptr ? ZelvikProcess::Text(field) : L"";
        std::printf("%s: %s\n", answer.what, checks::Utf8(folder).c_str());
        const std::wstring ends = answer.folder_ends;
        Check(folder.size() > ends.size() &&
                  folder.compare(folder.size() - ends.size(), ends.size(), ends) == 0,
              answer.what);
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

}  // namespace zelvik_test
