#include "application.h"

#include <cwchar>
#include <stdexcept>
#include <vector>

#include "resource_ids.h"
#include "status_panel.h"
#include "text.h"
#include "window_class.h"
#include "windows/system_dlls.h"

namespace zelvik {

const wchar_t kApplicationWindowClass[] = L"TApplication";

namespace {

Application *g_application = nullptr;

std::wstring ExecutablePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            return std::wstring(path.data(), length);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring ApplicationTitle(const std::wstring &executable_path) {
    const size_t folder_end = executable_path.find_last_of(L"\\/");
    std::wstring name =
        folder_end == std::wstring::npos ? executable_path : executable_path.substr(folder_end + 1);
    name = name.substr(0, name.find(L'.'));
    if (name.size() > 1) {
        CharLowerBuffW(&name[1], static_cast<DWORD>(name.size() - 1));
    }
    return name;
}

namespace {

// A fault that nothing handled, such as an access violation inside the
// reader library (a vendor's PReadcardDll.dll among them), which no C++
// handler sees: the error box names it and the module, as the VCL's did
// ("Access violation at address ... in module '...'"), and the program then
// ends. It does not go on: the library's state, its lock and its port may be
// broken past repair, and a later call could read a wrong number.
LONG WINAPI ShowFaultAndEnd(EXCEPTION_POINTERS *fault) {
    const EXCEPTION_RECORD *record = fault->ExceptionRecord;
    HMODULE module = nullptr;
    wchar_t module_path[MAX_PATH] = L"?";
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(record->ExceptionAddress), &module)) {
        GetModuleFileNameW(module, module_path, MAX_PATH);
    }
    std::wstring module_name = module_path;
    module_name = module_name.substr(module_name.find_last_of(L"\\/") + 1);
    wchar_t message[512];
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        swprintf(message, 512,
                 L"Access violation at address %p in module '%ls'. %ls of address %p.",
                 record->ExceptionAddress, module_name.c_str(),
                 kind == 0   ? L"Read"
                 : kind == 8 ? L"Execute"
                             : L"Write",
                 reinterpret_cast<void *>(record->ExceptionInformation[1]));
    } else {
        swprintf(message, 512, L"Exception %08lX at address %p in module '%ls'.",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 module_name.c_str());
    }
    const Application *application = Application::Instance();
    MessageBoxW(GetActiveWindow(), message,
                application != nullptr ? application->Title().c_str() : L"",
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(static_cast<UINT>(record->ExceptionCode));
}

}  // namespace

void ShowException(std::exception_ptr error) {
    std::wstring message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        message = Widen(e.what());
    } catch (...) {
        message = L"Unknown exception.";
    }
    const Application *application = Application::Instance();
    HWND owner = GetActiveWindow();
    MessageBoxW(owner, message.c_str(), application != nullptr ? application->Title().c_str() : L"",
                MB_OK | MB_ICONERROR);
}

void FailedToStart(const wchar_t *what) {
    const DWORD error = GetLastError();
    const std::wstring message = std::wstring(L"The program could not start: ") + what +
                                 L" (Windows error " + std::to_wstring(error) + L").";
    const Application *application = Application::Instance();
    MessageBoxW(nullptr, message.c_str(),
                application != nullptr ? application->Title().c_str() : L"",
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

Application::Application(int &, char **) : title_(ApplicationTitle(ExecutablePath())) {
    win32::LoadDllsFromSystem32Only();  // before anything loads a DLL by name
    SetUnhandledExceptionFilter(ShowFaultAndEnd);
    g_application = this;
    HINSTANCE instance = GetModuleHandleW(nullptr);

    WindowClass window_class{kApplicationWindowClass, WindowProc};
    window_class.icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAINICON));
    RegisterWindowClass(window_class);
    RegisterStatusPanelClass();

    // Zero-sized, in the screen's middle: seen only as the task-bar button,
    // with the application's title and icon.
    handle_ = CreateWindowExW(0, kApplicationWindowClass, title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                              0, 0, nullptr, nullptr, instance, nullptr);
    if (handle_ == nullptr) {
        FailedToStart(L"the application window was not made");
    }
}

Application::~Application() {
    if (handle_ != nullptr) {
        DestroyWindow(handle_);
    }
    g_application = nullptr;
}

Application *Application::Instance() {
    return g_application;
}

int Application::Run(MainForm &main_form) {
    main_form_ = main_form.Handle();
    ShowWindow(handle_, SW_SHOWNOACTIVATE);
    main_form.Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The dialog manager's keyboard: Tab, Shift+Tab, Space and Enter.
        if (!IsDialogMessageW(main_form_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    main_form_ = nullptr;
    return static_cast<int>(message.wParam);
}

// The task-bar button's window: activating it activates the main window,
// closing it closes the main window.
LRESULT CALLBACK Application::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Application *application = g_application;
    HWND main_form = application != nullptr ? application->main_form_ : nullptr;
    switch (message) {
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && main_form != nullptr &&
                IsWindowEnabled(main_form)) {
                SetActiveWindow(main_form);
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE && main_form != nullptr) {
                PostMessageW(main_form, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace zelvik
