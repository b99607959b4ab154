// PReadcardDll.dll in this process: called from several threads at once, and
// its debug file not inherited by a child.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// PReadcardDll.dll called from several threads at once, as another program
// may call it: every call gives a result that one call alone could give.
typedef uint8_t(WINAPI *OpenFunction)(int32_t *);
typedef uint8_t(WINAPI *ReadFunction)(uint32_t *, uint32_t *);
typedef uint8_t(WINAPI *CloseFunction)();

struct Library {
    OpenFunction open;
    ReadFunction read;
    CloseFunction close;
    LONG impossible = 0;  // results that no single call gives
    LONG reads = 0;       // successful reads
};

// The program's own path, to start it again as a child.
std::wstring SelfPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

// A child that the host program starts while the debug file is open, with
// every inheritable handle, holds no handle to it: once the library has
// closed it, nothing else has it open.
void DebugFileNotInherited(const Library &library) {
    const std::wstring log = g_work + L"\\inherited.log";
    _wputenv_s(L"PREADCARD_DEBUG_FILE", log.c_str());
    int32_t port = 0;
    library.open(&port);  // opens the debug file
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    std::wstring command = L"\"" + SelfPath() + L"\" sleep . .";
    const bool started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, /*inherit=*/TRUE, 0,
                                        nullptr, nullptr, &startup, &child) != 0;
    Check(started, "a child process starts while the debug file is open");
    library.close();
    _wputenv_s(L"PREADCARD_DEBUG_FILE", L"");
    library.open(&port);  // the library closes the debug file
    library.close();
    HANDLE alone = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(alone != INVALID_HANDLE_VALUE,
          "the debug file is held by nobody once the library closed it (error " +
              std::to_string(alone == INVALID_HANDLE_VALUE ? GetLastError() : 0) + ")");
    if (alone != INVALID_HANDLE_VALUE) {
        CloseHandle(alone);
    }
    if (started) {
        TerminateProcess(child.hProcess, 0);
        WaitForSingleObject(child.hProcess, 5000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

DWORD WINAPI Hammer(void *argument) {
    Library *library = static_cast<Library *>(argument);
    for (int i = 0; i < 3000; ++i) {
        switch ((i * 7 + GetCurrentThreadId()) % 3) {
            case 0: {
                int32_t port = 99;
                if (library->open(&port) == 0 || port != 1) {
                    InterlockedIncrement(&library->impossible);
                }
                break;
            }
            case 1: {
                uint32_t number = 0xEEEEEEEE;
                uint32_t extra = 0xEEEEEEEE;
                if (library->read(&number, &extra) != 0) {
                    InterlockedIncrement(&library->reads);
                    if (number != 0xA1B2C3D4 || extra != 4) {
                        InterlockedIncrement(&library->impossible);
                    }
                } else if (number != 0) {  // a failure leaves 0
                    InterlockedIncrement(&library->impossible);
                }
                break;
            }
            default:
                library->close();  // 0 or 1: either may be right
        }
    }
    return 0;
}

// A function of the DLL, as the plain function type that casts to any other.
void (*Function(HMODULE dll, const char *name))() {
    return reinterpret_cast<void (*)()>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

}  // namespace

void ThreadsSection() {
    // The C runtime's copy of the environment, which the DLL reads.
    _putenv("PREADCARD_READER=sim:A1B2C3D4");
    HMODULE dll = LoadLibraryW((g_bin + L"\\PReadcardDll.dll").c_str());
    Check(dll != nullptr, "PReadcardDll.dll loads");
    if (dll == nullptr) {
        return;
    }
    Library library;
    library.open = reinterpret_cast<OpenFunction>(Function(dll, "GetReadCardPort"));
    library.read = reinterpret_cast<ReadFunction>(Function(dll, "ReadIdCard"));
    library.close = reinterpret_cast<CloseFunction>(Function(dll, "CloseReadCardPort"));
    std::vector<HANDLE> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(CreateThread(nullptr, 0, Hammer, &library, 0, nullptr));
    }
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE thread : threads) {
        CloseHandle(thread);
    }
    CheckEqual(library.impossible, 0L, "results that no single call gives");
    Check(library.reads > 0, "some reads found the port open");
    library.close();
    DebugFileNotInherited(library);
    FreeLibrary(dll);
}

}  // namespace zelvik_test
