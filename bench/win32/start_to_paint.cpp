// Start to first paint of a Win32 program, against a baseline program, in
// turns: from CreateProcess until the program's window is visible and has
// nothing left to paint. Prints the medians in milliseconds.
//   start_to_paint RUNS PROGRAM CLASS BASELINE BASELINE_CLASS
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Launches each program in turn, polls for its window and takes the time once nothing in it waits
// for painting. Measure passes this struct through EnumWindows to Match, which fills in the window
// found; Painted then checks that window and its children. wmain collects the times and prints a
// median for each program.
struct Search {
    DWORD process;
    const wchar_t *window_class;
    HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<Search *>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // Comparing with a std::wstring compares the characters, not the pointers. A hidden window
    // does not count yet.
    if (process == search->process && search->window_class == std::wstring(name) &&
        IsWindowVisible(window)) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

bool Painted(HWND window) {
    if (GetUpdateRect(window, nullptr, FALSE)) {
        return false;
    }
    // Each child window has an update region of its own, so the whole tree must have nothing
    // pending.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!Painted(child)) {
            return false;
        }
    }
    return true;
}

double Measure(const std::wstring &exe, const wchar_t *window_class) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // The quotes keep a path with spaces as one argument. CreateProcessW may write to this buffer,
    // so it cannot be a constant.
    std::wstring command = L"\"" + exe + L"\"";
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return -1;
    }
    Search search = {info.dwProcessId, window_class, nullptr};
    double elapsed = -1;
    for (int i = 0; i < 100000; ++i) {
        // Once found, the window is kept and only its painting is polled.
        if (search.found == nullptr) {
            EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
        }
        if (search.found != nullptr && Painted(search.found)) {
            QueryPerformanceCounter(&now);
            // Ticks to milliseconds: 250000 ticks at 10000000 per second give 25.0.
            elapsed = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
            break;
        }
        // The pause leaves the processor to the program, but the time found can be late by about
        // one pause.
        Sleep(1);
    }
    if (search.found != nullptr) {
        PostMessageW(search.found, WM_CLOSE, 0, 0);
    }
    // Waits up to 10 seconds for the exit, then ends the process, so that it does not run on into
    // the next measurement.
    if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return elapsed;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With 5 values this is the third; with 4 it is the upper of the middle two. The list must not
    // be empty.
    return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t *argv[]) {
    if (argc != 6) {
        std::printf("usage: start_to_paint RUNS PROGRAM CLASS BASELINE BASELINE_CLASS\n");
        return 2;
    }
    const int runs = _wtoi(argv[1]);
    std::vector<double> program, baseline;
    Measure(argv[2], argv[3]);  // warm the caches of both once
    Measure(argv[4], argv[5]);
    for (int i = 0; i < runs; ++i) {
        // Taking turns spreads any drift in the machine's load over both programs.
        program.push_back(Measure(argv[2], argv[3]));
        baseline.push_back(Measure(argv[4], argv[5]));
    }
    std::printf("%.1f %.1f\n", Median(program), Median(baseline));
    return 0;
}
