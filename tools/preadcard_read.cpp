// preadcard-read: the card number on standard output, for scripts, through
// the reader library (so through whatever reader PREADCARD_READER or
// --reader chooses).
//   preadcard-read [OPTIONS]          read once
//   preadcard-read --wait [OPTIONS]   wait for a card, print it, end
//   preadcard-read --watch [OPTIONS]  one record per card laid down
//   preadcard-read --watch --type FIELD  also types that form of each
//                                        card's number where the focus is
// Exit status: see kStatuses.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#endif

#include <CLI/CLI.hpp>

#include "preadcard/preadcard.h"
#include "tools/card_record.h"
#include "tools/local_time.h"
#include "tools/port_failure.h"
#include "tools/read_events.h"
#include "tools/read_words.h"
#include "tools/typist.h"

namespace {

enum Status {
    kRead = 0,
    kNoCard = 1,
    kUsage = 2,
    kReadFailed = 3,
    kPortFailed = 4,
    kOutputFailed = 5,
    kTypingFailed = 6,
};

const char kStatuses[] =
    "Exit status:\n"
    "  0      a number was printed (--watch: also when ended by a signal, or by a\n"
    "         closed pipe after a record)\n"
    "  1      no card on the reader (--wait: none within --timeout)\n"
    "  2      a bad option, or a SETTING that names no reader\n"
    "  3      the read failed, or the card was refused (standard error says why)\n"
    "  4      the port did not open (standard error gives the failure number and\n"
    "         its meaning)\n"
    "  5      standard output could not be written\n"
    "  6      --type: nothing can be typed on this desktop (standard error says\n"
    "         why)\n"
    "  128+N  --wait ended by signal N before a card came: 130 on Ctrl+C\n"
    "         (SIGINT), 143 on SIGTERM\n";

// The values that PREADCARD_READER and --reader take.
const char kSettings[] = "sim, sim:HEX, sim:uid:HEX, pcsc, pcsc:TEXT, nfc, nfc:CONNSTRING";

// How often --watch and --wait ask the reader.
constexpr std::chrono::milliseconds kPoll(150);

// The longest --timeout, in seconds.
constexpr int kMaxTimeout = 1000000;

using Clock = std::chrono::steady_clock;

// The signal that asked the program to end, 0 while none did.
volatile std::sig_atomic_t g_stop = 0;

#if defined(_WIN32)
// Ctrl+C counts as SIGINT, as a POSIX shell would report it; Ctrl+Break,
// the console closed, the user logging off and shutdown as SIGTERM.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    g_stop = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    return TRUE;  // the loop closes the port and ends
}

void CatchStopSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void Pause(std::chrono::milliseconds pause) {
    Sleep(static_cast<DWORD>(pause.count()));
}

// Whether standard output is a pipe that nobody reads any more: a write of
// no bytes fails there.
bool OutputClosed() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static const bool is_pipe = GetFileType(output) == FILE_TYPE_PIPE;
    if (!is_pipe) {
        return false;
    }
    DWORD written = 0;
    return !WriteFile(output, "", 0, &written, nullptr) &&
           (GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_BROKEN_PIPE);
}

bool SetReader(const std::string &setting) {
    return _putenv_s("PREADCARD_READER", setting.c_str()) == 0 &&
           SetEnvironmentVariableA("PREADCARD_READER", setting.c_str()) != 0;
}
#else
void OnStopSignal(int signal) {
    g_stop = signal;
}

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;  // no SA_RESTART: the pause ends at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Pause(std::chrono::milliseconds pause) {
    timespec time = {0, static_cast<long>(pause.count()) * 1000000L};
    nanosleep(&time, nullptr);
}

// Whether standard output is a pipe (or socket) whose reader has gone: poll
// says so on the writing end without writing. A file or a terminal is never
// asked: one look at what standard output is, not a call at every poll.
bool OutputClosed() {
    static const bool can_close = [] {
        struct stat output = {};
        return fstat(1, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
    }();
    pollfd output = {1, 0, 0};
    return can_close && poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

bool SetReader(const std::string &setting) {
    return setenv("PREADCARD_READER", setting.c_str(), 1) == 0;
}
#endif

// Writes and flushes; false when standard output is gone. A reader that
// went away (a closed pipe) ends the program without a word.
bool Write(const std::string &text) {
    if (text.empty()) {
        return true;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return true;
    }
    if (errno != EPIPE) {
        std::fprintf(stderr, "preadcard-read: cannot write to standard output: %s\n",
                     std::strerror(errno));
    }
    return false;
}

void Say(const std::string &line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

struct Options {
    bool watch = false;
    bool wait = false;
    std::optional<double> timeout;  // --wait's, in seconds
    zelvik::RecordFormat format = zelvik::RecordFormat::kText;
    bool header = true;
    std::string setting_source = "PREADCARD_READER";  // where the setting came from
    bool quiet = false;                               // no records on standard output
    std::string type_field;                           // --type's, "" for no typing
    zelvik::EndKey type_end = zelvik::EndKey::kEnter;
    std::chrono::milliseconds type_delay{0};
};

// --type: each card's number typed where the keyboard focus is; what stops
// it said once on standard error each time it changes, never silently.
class Typing {
  public:
    explicit Typing(const Options &options) : options_(options) {}

    // False where the desktop offers no way to type (said on standard error).
    bool Start() {
        std::string why, note;
        typist_ = zelvik::MakeTypist(&why, &note);
        if (!typist_) {
            std::fprintf(stderr, "preadcard-read: --type: nothing can be typed: %s\n", why.c_str());
            return false;
        }
        if (!note.empty()) {
            std::fprintf(stderr, "preadcard-read: --type: %s\n", note.c_str());
        }
        return true;
    }

    void Card(uint32_t number) {
        std::string text, why;
        zelvik::NumberField(options_.type_field, number, &text);
        if (typist_->Type(text, options_.type_end, options_.type_delay, &why)) {
            problem_.clear();
        } else if (why != problem_) {
            problem_ = why;
            std::fprintf(stderr, "preadcard-read: --type: %s was not typed: %s\n", text.c_str(),
                         why.c_str());
        }
    }

  private:
    const Options &options_;
    std::unique_ptr<zelvik::Typist> typist_;
    std::string problem_;
};

// Opens the port; on failure says why and gives the exit status.
int OpenPort(const Options &options, int32_t *port) {
    *port = 0;
    if (GetReadCardPort(port) != 0) {
        return kRead;
    }
    if (*port == PREADCARD_NO_BACKEND) {
        // The setting itself is wrong, not the reader: a usage error.
        const char *setting = std::getenv("PREADCARD_READER");
        std::fprintf(stderr, "preadcard-read: %s \"%s\" names no reader; a SETTING is one of %s\n",
                     options.setting_source.c_str(), setting != nullptr ? setting : "", kSettings);
        return kUsage;
    }
    std::fprintf(stderr,
                 "preadcard-read: the port did not open: %d (%s); PREADCARD_DEBUG=1 tells more\n",
                 static_cast<int>(*port), zelvik::PortFailureWords(*port));
    return kPortFailed;
}

PreadcardCardInfo ReadInfo() {
    PreadcardCardInfo info;
    info.size = sizeof(info);
    ReadIdCardInfo(&info);
    return info;
}

zelvik::CardRecord RecordOf(const PreadcardCardInfo &info, int32_t port) {
    zelvik::CardRecord record;
    record.number = info.card_number;
    record.port = port;
    record.uid = zelvik::UidText(info.uid, info.uid_length);
    record.reader = info.reader;
    record.time = zelvik::LocalIso8601(std::time(nullptr));
    return record;
}

int ReadOnce(const Options &options) {
    int32_t port = 0;
    if (const int status = OpenPort(options, &port); status != kRead) {
        return status;
    }
    const PreadcardCardInfo info = ReadInfo();
    CloseReadCardPort();
    if (info.outcome == PREADCARD_OUTCOME_NO_CARD) {
        Say("preadcard-read: no card on the reader");
        return kNoCard;
    }
    if (info.outcome != PREADCARD_OUTCOME_NUMBER) {
        Say(zelvik::ProblemMessage(info));
        return kReadFailed;
    }
    const bool written = (!options.header || Write(zelvik::RecordHeader(options.format))) &&
                         Write(zelvik::FormatRecord(options.format, RecordOf(info, port)));
    return written ? kRead : kOutputFailed;
}

// --watch: one record for each card laid down (the same card again only
// after it has been lifted), and a line on standard error for each other
// event; faults never end it. --wait: the same until the first record, or
// until --timeout has passed on the monotonic clock (0: one look).
int Watch(const Options &options) {
    CatchStopSignals();
    int32_t port = 0;
    if (const int status = OpenPort(options, &port); status != kRead) {
        return status;
    }
    Typing typing(options);
    if (!options.type_field.empty() && !typing.Start()) {
        CloseReadCardPort();
        return kTypingFailed;
    }
    const bool header =
        !options.quiet && options.header && zelvik::RecordHeader(options.format) != "";
    bool header_written = !header;
    int records = 0;
    int status = kRead;
    zelvik::ReadEvents events;
    const Clock::time_point deadline =
        options.timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(*options.timeout))
                        : Clock::time_point::max();
    for (;;) {
        if (g_stop != 0) {
            break;
        }
        if (OutputClosed()) {
            status = records > 0 ? kRead : kOutputFailed;  // `| head -1` after its line
            break;
        }
        const PreadcardCardInfo info = ReadInfo();
        const zelvik::ReadEvents::Step step = events.Next(info);
        if (!step.message.empty()) {
            Say(step.message);
        }
        if (step.record) {
            if (!header_written) {
                header_written = Write(zelvik::RecordHeader(options.format));
            }
            if (!header_written || (!options.quiet && !Write(zelvik::FormatRecord(
                                                          options.format, RecordOf(info, port))))) {
                status = records > 0 ? kRead : kOutputFailed;
                break;
            }
            ++records;
            if (!options.type_field.empty()) {
                typing.Card(info.card_number);
            }
            if (options.wait) {
                break;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%g", *options.timeout);
            Say(std::string("preadcard-read: no card within ") + seconds + " seconds");
            status = kNoCard;
            break;
        }
        if (g_stop == 0) {
            Pause(std::min<std::chrono::milliseconds>(
                kPoll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
        }
    }
    CloseReadCardPort();
    if (g_stop != 0 && options.wait && records == 0) {
        // `--wait && open-the-door` must not go on: ended without a card,
        // with the status that a shell gives a program a signal ended.
        return 128 + g_stop;
    }
    return status;
}

// --timeout's SECONDS: a plain decimal number from 0 to kMaxTimeout, or
// nothing (nan, inf, -1, 1s and the empty text are refused).
std::optional<double> ParseSeconds(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char *end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxTimeout) {
        return std::nullopt;
    }
    return seconds;
}

// -h in 80 columns: each option shows its value's name only (CLI11's notes,
// such as "Excludes: --wait" or a check's list, would run into the
// description beside it), and the descriptions are wrapped.
class HelpFormatter : public CLI::Formatter {
  public:
    static constexpr std::size_t kNames = 24;
    static constexpr std::size_t kWidth = 80;

    HelpFormatter() { column_width(kNames); }
    std::string make_option_opts(const CLI::Option *option) const override {
        const std::string type = option->get_type_name();
        return option->get_type_size() != 0 ? " " + type.substr(0, type.find(':')) : "";
    }
    std::string make_option_desc(const CLI::Option *option) const override {
        std::string wrapped;
        std::size_t line = 0;
        std::istringstream words(option->get_description());
        for (std::string word; words >> word;) {
            if (line > 0 && kNames + line + 1 + word.size() > kWidth) {
                wrapped += '\n';
                line = 0;
            } else if (line > 0) {
                wrapped += ' ';
                ++line;
            }
            wrapped += word;
            line += word.size();
        }
        return wrapped;
    }
};

#if defined(_WIN32)
// From here on every DLL that the process loads by name, and their own
// imports, come from System32 only: a DLL planted beside the program (a
// download folder) is never taken for a system one. PReadcardDll.dll, bound
// when the program loaded, was found beside it. SetDefaultDllDirectories is
// looked up: Windows 7 has it only with its update KB2533623.
void LoadDllsFromSystem32Only() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI *)(DWORD);
    const auto set_directories =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set_directories != nullptr) {
        set_directories(0x00000800);  // LOAD_LIBRARY_SEARCH_SYSTEM32
    }
}
#endif

}  // namespace

int main(int argc, char *argv[]) {
#if defined(_WIN32)
    LoadDllsFromSystem32Only();
#else
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
#endif
    CLI::App app("Prints the number of the card on the reader, for scripts.", "preadcard-read");
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(std::string("The reader is the one that PREADCARD_READER (or --reader) "
                           "chooses;\nsee preadcard(7).\n\n") +
               kStatuses);
    app.set_version_flag("-V,--version", std::string("preadcard-read ") + ZELVIK_VERSION);
    Options options;
    std::string format = "text";
    std::string reader;
    std::string timeout;
    auto *watch = app.add_flag("-w,--watch", options.watch,
                               "print a record for each card laid down, until a signal");
    auto *wait = app.add_flag("--wait", options.wait,
                              "wait for a card (one already there counts), print it and end; "
                              "not with --watch");
    watch->excludes(wait);
    auto *timeout_option =
        app.add_option("--timeout", timeout,
                       "with --wait: give up after SECONDS (0 to " + std::to_string(kMaxTimeout) +
                           ", fractions too; 0: one look), exit 1")
            ->type_name("SECONDS")
            ->needs(wait);
    app.add_option("-f,--format", format, "text (the default), csv or json")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    auto *reader_option = app.add_option("-r,--reader", reader,
                                         std::string("the reader, as PREADCARD_READER takes it (") +
                                             kSettings + "); overrides PREADCARD_READER")
                              ->type_name("SETTING");
    bool no_header = false;
    app.add_flag("--no-header", no_header, "CSV: leave out the header line");
    std::string type_end = "enter";
    std::string type_delay = "0";
    std::string fields;
    for (const char *field : zelvik::kNumberFields) {
        fields += (fields.empty() ? "" : ", ") + std::string(field);
    }
    auto *type = app.add_option("--type", options.type_field,
                                "with --watch: type this form of each card's number where the "
                                "keyboard focus is, then --type-end; FIELD is one of " +
                                    fields)
                     ->type_name("FIELD")
                     ->check(CLI::IsMember(std::vector<std::string>(
                         std::begin(zelvik::kNumberFields), std::end(zelvik::kNumberFields))))
                     ->needs(watch);
    app.add_option("--type-end", type_end,
                   "the key after the number: enter (the default), tab "
                   "or none")
        ->type_name("KEY")
        ->check(CLI::IsMember({"enter", "tab", "none"}))
        ->needs(type);
    auto *type_delay_option =
        app.add_option("--type-delay", type_delay,
                       "milliseconds between keys, 0 (the default) to 1000, for slow programs")
            ->type_name("MS")
            ->needs(type);
    app.add_flag("-q,--quiet", options.quiet, "print no records (with --type: only type them)");
    // `--reader=` gives an empty value: CLI11 would take the next argument
    // (`--reader= --watch`) as the setting instead.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reader=") == 0) {
            std::fprintf(stderr,
                         "preadcard-read: --reader: SETTING is empty and names no reader; it is "
                         "one of %s\n",
                         kSettings);
            return kUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        return Write(app.help()) ? kRead : kOutputFailed;
    } catch (const CLI::CallForVersion &) {
        return Write(std::string("preadcard-read ") + ZELVIK_VERSION + "\n") ? kRead
                                                                             : kOutputFailed;
    } catch (const CLI::ParseError &error) {
        std::fprintf(stderr, "preadcard-read: %s\nRun preadcard-read --help for the options.\n",
                     error.what());
        return kUsage;
    }
    if (timeout_option->count() > 0) {
        options.timeout = ParseSeconds(timeout);
        if (!options.timeout) {
            std::fprintf(stderr,
                         "preadcard-read: --timeout: SECONDS is a number from 0 to %d, not "
                         "\"%s\"\n",
                         kMaxTimeout, timeout.c_str());
            return kUsage;
        }
    }
    if (type_delay_option->count() > 0) {
        const std::optional<double> delay = ParseSeconds(type_delay);
        if (!delay || *delay > 1000 || *delay != std::floor(*delay)) {
            std::fprintf(stderr,
                         "preadcard-read: --type-delay: MS is a whole number from 0 to 1000, not "
                         "\"%s\"\n",
                         type_delay.c_str());
            return kUsage;
        }
        options.type_delay = std::chrono::milliseconds(static_cast<int>(*delay));
    }
    options.type_end = type_end == "tab"    ? zelvik::EndKey::kTab
                       : type_end == "none" ? zelvik::EndKey::kNone
                                            : zelvik::EndKey::kEnter;
    zelvik::ParseRecordFormat(format, &options.format);
    options.header = !no_header;
    if (reader_option->count() > 0) {
        if (reader.empty()) {
            std::fprintf(stderr,
                         "preadcard-read: --reader: SETTING is empty and names no reader; it is "
                         "one of %s\n",
                         kSettings);
            return kUsage;
        }
        if (!SetReader(reader)) {
            std::fprintf(stderr, "preadcard-read: cannot set the reader: %s\n",
                         std::strerror(errno));
            return kUsage;
        }
        options.setting_source = "--reader";
    }
    return options.watch || options.wait ? Watch(options) : ReadOnce(options);
}
