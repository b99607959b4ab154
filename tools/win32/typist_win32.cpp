// Typing through SendInput, as on-screen keyboards type: each character as
// a Unicode key event (whatever the keyboard layout), Enter and Tab as
// their keys. Modifier keys that the user holds are let go first. Windows
// does not let a program type into one that runs with a higher integrity
// level (an elevated one, UIPI) and does not say so: the focused window's
// program is asked first, and the typist says why it typed nothing.
#include <windows.h>

#include <thread>
#include <vector>

#include "tools/typist.h"

namespace zelvik {

namespace {

// The integrity level of a process's token (SECURITY_MANDATORY_..._RID), or
// -1 where it cannot be read (an elevated process, seen from a normal one).
long IntegrityOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return -1;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<BYTE> buffer(size != 0 ? size : 1);
    long level = -1;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        const auto *label = reinterpret_cast<TOKEN_MANDATORY_LABEL *>(buffer.data());
        const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
        level = static_cast<long>(*GetSidSubAuthority(label->Label.Sid, count - 1));
    }
    CloseHandle(token);
    return level;
}

// Whether the focused window's program runs above this one (UIPI).
bool FocusedProgramIsAbove() {
    HWND window = GetForegroundWindow();
    DWORD id = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &id) == 0 ||
        id == GetCurrentProcessId()) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const long theirs = IntegrityOf(process);
    CloseHandle(process);
    const long ours = IntegrityOf(GetCurrentProcess());
    return ours >= 0 && (theirs < 0 || theirs > ours);
}

INPUT KeyInput(WORD virtual_key, WORD scan, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

class Win32Typist : public Typist {
  public:
    bool Type(const std::string &text, EndKey end, std::chrono::milliseconds delay,
              std::string *why) override {
        if (FocusedProgramIsAbove()) {
            *why =
                "the focused window belongs to a program that runs as administrator, and "
                "Windows lets no normal program type into it";
            return false;
        }
        std::vector<std::vector<INPUT>> keys;
        // Modifier keys held down, let go first.
        for (const WORD held : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
                                VK_LWIN, VK_RWIN}) {
            if ((GetAsyncKeyState(held) & 0x8000) != 0) {
                keys.push_back({KeyInput(held, 0, KEYEVENTF_KEYUP)});
            }
        }
        for (const char c : text) {
            const WORD unit = static_cast<unsigned char>(c);
            keys.push_back({KeyInput(0, unit, KEYEVENTF_UNICODE),
                            KeyInput(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)});
        }
        if (end != EndKey::kNone) {
            const WORD key = end == EndKey::kEnter ? VK_RETURN : VK_TAB;
            keys.push_back({KeyInput(key, 0, 0), KeyInput(key, 0, KEYEVENTF_KEYUP)});
        }
        for (std::vector<INPUT> &key : keys) {
            const UINT sent = SendInput(static_cast<UINT>(key.size()), key.data(), sizeof(INPUT));
            if (sent != key.size()) {
                *why =
                    "Windows took no key (SendInput: error " + std::to_string(GetLastError()) + ")";
                return false;
            }
            if (delay.count() > 0) {
                std::this_thread::sleep_for(delay);
            }
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Typist> MakeTypist(std::string *, std::string *note) {
    note->clear();
    return std::make_unique<Win32Typist>();
}

}  // namespace zelvik
