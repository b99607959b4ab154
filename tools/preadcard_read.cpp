// preadcard-read: the card number on standard output, for scripts, through
// the reader library (so through whatever reader PREADCARD_READER or
// --reader chooses).
//   preadcard-read [OPTIONS]          read once
//   preadcard-read --wait [OPTIONS]   wait for a card, print it, end
//   preadcard-read --watch [OPTIONS]  one record per card laid down
//   preadcard-read --watch --type FIELD  also types that form of each
//                                        card's number where the focus is
//   preadcard-read --watch --events   every event as a JSON line
//   preadcard-read --list-readers     one record per reader
// Exit status: see kStatusText. This file reads the command line and hands
// it on: the watch's stream and its outputs are in watch.cpp and
// output_*.cpp.
#include <string>
#include <vector>

#if defined(_WIN32)
#include "windows/system_dlls.h"
#include "windows/utf16.h"
#endif

#include "tools/console.h"
#include "tools/read_options.h"

static int Run(int argc, char *argv[]) {
#if defined(_WIN32)
    // Every DLL loaded by name from here on comes from System32 only; the
    // reader library, bound at load, was found beside the program.
    win32::LoadDllsFromSystem32Only();
#endif
    zelvik::IgnoreClosedPipes();
    zelvik::CommandLine line;
    if (const int status = zelvik::ReadCommandLine(argc, argv, &line); status >= 0) {
        return status;
    }
    switch (line.command) {
        case zelvik::Command::kListReaders:
            return zelvik::ListReadersOnce(line.once);
        case zelvik::Command::kWatch:
            return zelvik::Watch(line.watch, line.outputs);
        case zelvik::Command::kReadOnce:
            break;
    }
    return zelvik::ReadOnce(line.once);
}

#if defined(_WIN32)
// The arguments as Windows has them, in UTF-16 (a --reader pcsc:TEXT
// outside the ANSI code page keeps its characters), taken on as UTF-8.
int wmain(int argc, wchar_t *wide_argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(win32::Utf8FromWide(wide_argv[i]));
    }
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char *argv[]) {
    return Run(argc, argv);
}
#endif
