// The installer's question, for all users or for this one, and its
// refusals.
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

// A run of the installer with `arguments`, ended (if it still runs) when
// this goes.
class SetupRun {
  public:
    SetupRun(const std::wstring &setup, const std::wstring &arguments) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        std::wstring command = L"\"" + setup + L"\" " + arguments;
        started_ = CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &info_) != FALSE;
        Check(started_, "the installer starts");
    }
    ~SetupRun() {
        if (started_) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }
    SetupRun(const SetupRun &) = delete;
    SetupRun &operator=(const SetupRun &) = delete;

    // Its message box (shown before any page), within 20 seconds.
    HWND Box() const {
        HWND box = nullptr;
        for (int i = 0; started_ && i < 400 && box == nullptr; ++i) {
            box = FindProcessWindow(info_.dwProcessId, L"#32770");
            Sleep(box == nullptr ? 50 : 500);
        }
        return box;
    }
    // The folder in the directory page's field (1019), without a final
    // backslash; "" without the page.
    std::wstring Folder() const {
        HWND field = started_ ? FindProcessControl(info_.dwProcessId, 1019) : nullptr;
        std::wstring folder = field != nullptr ? ZelvikProcess::Text(field) : L"";
        if (!folder.empty() && folder.back() == L'\\') {
            folder.pop_back();
        }
        return folder;
    }
    // Its exit code once it ended by itself within 60 seconds, else -1.
    long Ended() const {
        DWORD code = 0;
        if (!started_ || WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(info_.hProcess, &code)) {
            return -1;
        }
        return static_cast<long>(code);
    }

  private:
    PROCESS_INFORMATION info_ = {};
    bool started_ = false;
};

bool EndsWith(const std::wstring &text, const std::wstring &end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring Expand(const wchar_t *text) {
    wchar_t expanded[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsW(text, expanded, MAX_PATH);
    return length > 0 && length <= MAX_PATH ? expanded : L"";
}

// A box's text and which of the buttons it has.
struct BoxSeen {
    std::wstring text;
    bool retry = false;
    bool ok = false;
};

BoxSeen See(HWND box) {
    BoxSeen seen;
    if (box != nullptr) {
        seen.text = ZelvikProcess::Text(GetDlgItem(box, 0xFFFF));
        seen.retry = GetDlgItem(box, IDRETRY) != nullptr;
        seen.ok = GetDlgItem(box, IDOK) != nullptr;
        std::printf("box: %s\n", checks::Utf8(seen.text).c_str());
    }
    return seen;
}

bool Has(const std::wstring &text, const wchar_t *part) {
    return text.find(part) != std::wstring::npos;
}

}  // namespace

// The installer without /S, as an administrator on this machine (the
// tests' Wine user) and as a standard user (`as_user`, the same installer
// built to take its user for one):
// - on a machine without Zelvik an administrator is asked whether for all
//   users; Yes offers the 64-bit Program Files, No the user's own programs
//   folder; in `language` "zh" the question is in Chinese, and that is all;
// - with an all-users install there, the administrator is not asked and
//   upgrades it where it is; the standard user is told that an
//   administrator must, and nothing is installed;
// - a file of the install that a program holds: the installer says it is
//   in use and waits for Retry; a file that may not be written: it says
//   that an administrator is needed, with nothing to retry.
void InstallerOfferSection(const std::wstring &setup, const std::wstring &as_user,
                           const std::wstring &language) {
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
        SetupRun run(setup, L"");
        HWND box = run.Box();
        const BoxSeen question = See(box);
        Check(GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr &&
                  GetDlgItem(box, IDCANCEL) != nullptr,
              "the installer asks, with Yes, No and Cancel");
        if (language == L"zh") {
            Check(Has(question.text, L"为这台计算机的所有用户安装 Zelvik 吗？"),
                  "on a Chinese Windows the question is in Chinese");
            return;
        }
        Check(Has(question.text, L"for all users"), "the question: for all users?");
        if (box != nullptr) {
            PostMessageW(box, WM_COMMAND, answer.button, 0);
        }
        const std::wstring folder = run.Folder();
        std::printf("%s: %s\n", answer.what, checks::Utf8(folder).c_str());
        Check(EndsWith(folder, answer.folder_ends), answer.what);
    }

    const std::wstring all_users = Expand(L"%ProgramFiles%\\Zelvik");
    const std::wstring own = Expand(L"%LOCALAPPDATA%\\Programs\\Zelvik (64-bit)");
    CheckEqual(SetupRun(setup, L"/S").Ended(), 0L, "a silent install for all users");
    Check(GetFileAttributesW((all_users + L"\\Zelvik.exe").c_str()) != INVALID_FILE_ATTRIBUTES,
          "installed in Program Files");
    {
        SetupRun run(setup, L"");
        CheckEqual(run.Folder(), all_users,
                   "an administrator, with an all-users install there: no question, its folder");
    }
    {
        SetupRun run(as_user, L"");
        const BoxSeen refusal = See(run.Box());
        Check(Has(refusal.text, L"Only an administrator can upgrade it") &&
                  Has(refusal.text, all_users.c_str()) && Has(refusal.text, L"/CurrentUser") &&
                  refusal.ok && !refusal.retry,
              "a standard user, with an all-users install there: an administrator must upgrade");
        PostMessageW(run.Box(), WM_COMMAND, IDOK, 0);
        Check(run.Ended() > 0, "the standard user's installer ends with a failure");
        Check(GetFileAttributesW(own.c_str()) == INVALID_FILE_ATTRIBUTES,
              "no copy of the standard user's own");
    }

    const std::wstring library = all_users + L"\\PReadcardDll.dll";
    HANDLE held = CreateFileW(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(held != INVALID_HANDLE_VALUE, "the test holds PReadcardDll.dll");
    {
        SetupRun run(setup, L"");
        HWND box = run.Box();
        const BoxSeen in_use = See(box);
        Check(Has(in_use.text, library.c_str()) &&
                  Has(in_use.text, L"in use by a running program") && in_use.retry,
              "a held file: in use, Retry");
        CloseHandle(held);
        PostMessageW(box, WM_COMMAND, IDRETRY, 0);
        CheckEqual(run.Folder(), all_users, "Retry once it is free: the installer goes on");
    }

    // Wine's user may write any file that its Unix user, root in a CI, may:
    // a folder in the program's place gives the installer the same
    // ERROR_ACCESS_DENIED that a standard user meets in Program Files.
    const std::wstring program = all_users + L"\\Zelvik.exe";
    Check(MoveFileW(program.c_str(), (program + L".aside").c_str()) &&
              CreateDirectoryW(program.c_str(), nullptr),
          "a folder in Zelvik.exe's place");
    {
        SetupRun run(setup, L"");
        const BoxSeen denied = See(run.Box());
        Check(Has(denied.text, program.c_str()) && Has(denied.text, L"access denied") &&
                  Has(denied.text, L"administrator") && denied.ok && !denied.retry,
              "a file that may not be written: access denied, an administrator, no Retry");
    }
}

}  // namespace zelvik_test
