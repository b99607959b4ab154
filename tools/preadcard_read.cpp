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
#include <vector>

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
#include "tools/read_words.h"
#include "tools/reader_record.h"
#include "tools/reader_watch.h"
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

// The longest that --watch and --wait wait on the readers at a time before
// they look whether to stop; a change ends the wait at once.
constexpr uint32_t kWaitSliceMs = 250;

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

std::wstring Wide(const std::string &utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8(const std::wstring &wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// The setting as the library reads it: through the wide API, so that a
// reader's name outside the ANSI code page reaches it whole.
bool SetReader(const std::string &setting) {
    const std::wstring wide = Wide(setting);
    return _wputenv_s(L"PREADCARD_READER", wide.c_str()) == 0 &&
           SetEnvironmentVariableW(L"PREADCARD_READER", wide.c_str()) != 0;
}

std::string SettingText() {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(L"PREADCARD_READER", value, 1024);
    return length > 0 && length < 1024 ? Utf8(value) : std::string();
}

// UTF-8 text for a console goes to it as UTF-16, whatever its code page;
// a file or a pipe gets the UTF-8 bytes.
bool WriteText(std::FILE *stream, const std::string &text) {
    HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
               std::fflush(stream) == 0;
    }
    std::fflush(stream);
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
           0;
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

std::string SettingText() {
    const char *setting = std::getenv("PREADCARD_READER");
    return setting != nullptr ? setting : "";
}

bool WriteText(std::FILE *stream, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}
#endif

// Writes and flushes; false when standard output is gone. A reader that
// went away (a closed pipe) ends the program without a word.
bool Write(const std::string &text) {
    if (text.empty()) {
        return true;
    }
    if (WriteText(stdout, text)) {
        return true;
    }
    if (errno != EPIPE) {
        std::fprintf(stderr, "preadcard-read: cannot write to standard output: %s\n",
                     std::strerror(errno));
    }
    return false;
}

void Say(const std::string &line) {
    WriteText(stderr, line + "\n");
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
    bool events = false;  // every event as a JSON line on standard output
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

// Says why an open failed with this port value, and gives the exit status.
int OpenFailed(const Options &options, int32_t port) {
    if (port == PREADCARD_NO_BACKEND) {
        // The setting itself is wrong, not the reader: a usage error.
        Say("preadcard-read: " + options.setting_source + " \"" + SettingText() +
            "\" names no reader; a SETTING is one of " + kSettings);
        return kUsage;
    }
    std::fprintf(stderr,
                 "preadcard-read: the port did not open: %d (%s); PREADCARD_DEBUG=1 tells more\n",
                 static_cast<int>(port), PreadcardPortText(port));
    return kPortFailed;
}

// Opens the port; on failure says why and gives the exit status.
int OpenPort(const Options &options, int32_t *port) {
    *port = 0;
    return GetReadCardPort(port) != 0 ? kRead : OpenFailed(options, *port);
}

// Opens a handle on the setting (PREADCARD_READER, which --reader sets);
// on failure says why and gives the exit status.
int OpenHandle(const Options &options, PreadcardReader **reader, int32_t *port) {
    *port = 0;
    return PreadcardOpen(nullptr, reader, port) != 0 ? kRead : OpenFailed(options, *port);
}

// The readers that the handle covers, as the library lists them; false
// (with the reason) when it cannot.
bool ListReaders(PreadcardReader *reader, std::vector<PreadcardReaderEntry> *entries,
                 int32_t *reason) {
    entries->resize(std::max<size_t>(entries->size(), 4));
    for (;;) {
        auto count = static_cast<uint32_t>(entries->size());
        *reason = PREADCARD_REASON_NONE;
        if (PreadcardListReaders(reader, entries->data(), sizeof(PreadcardReaderEntry), &count,
                                 reason) != 0) {
            entries->resize(count);
            return true;
        }
        if (*reason != PREADCARD_REASON_NONE || count <= entries->size()) {
            entries->clear();
            return false;
        }
        entries->resize(count);  // more readers than room: again with room for them
    }
}

// One look: the readers, and a read of each that may hold a card.
zelvik::Look TakeLook(PreadcardReader *reader) {
    zelvik::Look look;
    std::vector<PreadcardReaderEntry> entries;
    look.listed = ListReaders(reader, &entries, &look.reason);
    for (const PreadcardReaderEntry &entry : entries) {
        zelvik::ReaderLook one;
        one.setting = entry.setting;
        one.name = entry.name;
        one.state = entry.state;
        if (zelvik::WorthReading(entry.state)) {
            one.info.size = sizeof(one.info);
            PreadcardRead(reader, entry.setting, &one.info);
            one.read = true;
        }
        look.readers.push_back(one);
    }
    return look;
}

// A reader's port value, as GetReadCardPort would give it with that reader
// alone: a PC/SC reader's number in the list, the libnfc device's, the
// simulated reader's. A handle on one reader has the open's.
int32_t PortOf(const zelvik::Look &look, const std::string &name, int32_t open_port) {
    if (look.readers.size() <= 1) {
        return open_port;
    }
    int32_t pcsc = 0;
    for (const zelvik::ReaderLook &reader : look.readers) {
        const bool is_pcsc = reader.setting.compare(0, 5, "pcsc:") == 0;
        pcsc += is_pcsc ? 1 : 0;
        if (reader.name == name) {
            return is_pcsc                                     ? pcsc
                   : reader.setting.compare(0, 4, "nfc:") == 0 ? PREADCARD_PORT_NFC_DEVICE
                                                               : open_port;
        }
    }
    return open_port;
}

PreadcardCardInfo ReadInfo() {
    PreadcardCardInfo info;
    info.size = sizeof(info);
    ReadIdCardInfo(&info);
    return info;
}

std::string Now() {
    return zelvik::LocalIso8601(std::time(nullptr));
}

zelvik::CardRecord RecordOf(const PreadcardCardInfo &info, int32_t port) {
    zelvik::CardRecord record;
    record.number = info.card_number;
    record.port = port;
    record.uid = zelvik::UidText(info.uid, info.uid_length);
    record.reader = info.reader;
    record.time = Now();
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
    if (options.quiet) {
        return kRead;  // the status alone says that a number was read
    }
    const bool written = (!options.header || Write(zelvik::RecordHeader(options.format))) &&
                         Write(zelvik::FormatRecord(options.format, RecordOf(info, port)));
    return written ? kRead : kOutputFailed;
}

// What standard error says of an event other than a card ("" for none).
std::string EventMessage(const zelvik::WatchEvent &event) {
    const std::string reader = "reader \"" + event.reader + "\"";
    switch (event.kind) {
        case zelvik::WatchEvent::kRefused:
        case zelvik::WatchEvent::kFailed:
            return zelvik::ProblemMessage(event.info);
        case zelvik::WatchEvent::kReaderAdded:
            return "preadcard-read: " + reader + " is here";
        case zelvik::WatchEvent::kReaderRemoved:
            return "preadcard-read: " + reader + " is gone; waiting for it to come back";
        case zelvik::WatchEvent::kServiceLost:
            return "preadcard-read: the PC/SC service is gone; waiting for it to come back";
        case zelvik::WatchEvent::kServiceBack:
            return "preadcard-read: the PC/SC service is back";
        case zelvik::WatchEvent::kCard:
        case zelvik::WatchEvent::kRemoved:
            break;
    }
    return "";
}

// --events' line for an event other than a card.
std::string EventLineOf(const zelvik::WatchEvent &event) {
    zelvik::EventLine line;
    line.event = zelvik::EventName(event.kind);
    line.reader = event.reader;
    line.uid = event.uid;
    if (event.kind == zelvik::WatchEvent::kRefused || event.kind == zelvik::WatchEvent::kFailed) {
        line.reason = event.reason;
        line.words = zelvik::ReasonWords(event.reason, event.info.status_word);
    }
    line.time = Now();
    return zelvik::FormatEvent(line);
}

// --watch: one record for each card laid down on any reader that the
// setting covers (the same card again only after it has been lifted from
// its reader), and a line on standard error for each other event (with
// --events also a JSON line on standard output); faults never end it.
// --wait: the same until the first record, or until --timeout has passed
// on the monotonic clock (0: one look). Between looks it waits on the
// library for a change.
int Watch(const Options &options) {
    CatchStopSignals();
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    if (const int status = OpenHandle(options, &reader, &port); status != kRead) {
        return status;
    }
    Typing typing(options);
    if (!options.type_field.empty() && !typing.Start()) {
        PreadcardClose(reader);
        return kTypingFailed;
    }
    const bool header = !options.quiet && !options.events && options.header &&
                        zelvik::RecordHeader(options.format) != "";
    bool header_written = !header;
    int records = 0;
    int status = kRead;
    zelvik::ReaderWatch watch;
    const Clock::time_point deadline =
        options.timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(*options.timeout))
                        : Clock::time_point::max();
    bool done = false;
    bool changed = true;  // the first look, then each change that the library tells
    while (!done && g_stop == 0) {
        if (OutputClosed()) {
            status = records > 0 ? kRead : kOutputFailed;  // `| head -1` after its line
            break;
        }
        zelvik::Look look;
        std::vector<zelvik::WatchEvent> events;
        if (changed) {
            look = TakeLook(reader);
            events = watch.Next(look);
        }
        for (const zelvik::WatchEvent &event : events) {
            if (event.kind != zelvik::WatchEvent::kCard) {
                const std::string message = EventMessage(event);
                if (!message.empty()) {
                    Say(message);
                }
                if (options.events && !Write(EventLineOf(event))) {
                    status = records > 0 ? kRead : kOutputFailed;
                    done = true;
                    break;
                }
                continue;
            }
            const zelvik::CardRecord record =
                RecordOf(event.info, PortOf(look, event.reader, port));
            if (!header_written) {
                header_written = Write(zelvik::RecordHeader(options.format));
            }
            const bool written =
                header_written &&
                (options.quiet ||
                 Write(options.events ? zelvik::FormatCardEvent(record)
                                      : zelvik::FormatRecord(options.format, record)));
            if (!written) {
                status = records > 0 ? kRead : kOutputFailed;
                done = true;
                break;
            }
            ++records;
            if (!options.type_field.empty()) {
                typing.Card(event.info.card_number);
            }
            if (options.wait) {
                done = true;
                break;
            }
        }
        if (done || g_stop != 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            char seconds[32];
            std::snprintf(seconds, sizeof(seconds), "%g", *options.timeout);
            Say(std::string("preadcard-read: no card within ") + seconds + " seconds");
            status = kNoCard;
            break;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        changed =
            PreadcardWait(reader, static_cast<uint32_t>(std::min<int64_t>(
                                      kWaitSliceMs, static_cast<int64_t>(remaining.count())))) != 0;
    }
    PreadcardClose(reader);
    if (g_stop != 0 && options.wait && records == 0) {
        // `--wait && open-the-door` must not go on: ended without a card,
        // with the status that a shell gives a program a signal ended.
        return 128 + g_stop;
    }
    return status;
}

// --list-readers: one record per reader that the setting covers.
int ListReadersOnce(const Options &options) {
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    if (const int status = OpenHandle(options, &reader, &port); status != kRead) {
        return status;
    }
    std::vector<PreadcardReaderEntry> entries;
    int32_t reason = PREADCARD_REASON_NONE;
    const bool listed = ListReaders(reader, &entries, &reason);
    PreadcardClose(reader);
    if (!listed) {
        Say(std::string("preadcard-read: the readers could not be listed: ") +
            zelvik::ReasonWords(reason, 0));
        return kReadFailed;
    }
    std::string text = options.header ? zelvik::ReaderHeader(options.format) : "";
    for (const PreadcardReaderEntry &entry : entries) {
        text += zelvik::FormatReader(options.format,
                                     {entry.name, entry.setting, entry.backend, entry.state});
    }
    return Write(text) ? kRead : kOutputFailed;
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

static int Run(int argc, char *argv[]) {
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
    bool list_readers = false;
    auto *list = app.add_flag("-l,--list-readers", list_readers,
                              "print a record for each reader that the setting covers: its "
                              "name, the setting that opens it alone, its backend and state");
    list->excludes(watch)->excludes(wait);
    app.add_flag("--events", options.events,
                 "with --watch or --wait: every event as a JSON line on standard output "
                 "(card, removed, refused, failed, reader-added, reader-removed, service-lost, "
                 "service-back)");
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
    if (options.events && !options.watch && !options.wait) {
        std::fprintf(stderr, "preadcard-read: --events needs --watch or --wait\n");
        return kUsage;
    }
    if (options.events && format != "json" && app.count("--format") > 0) {
        std::fprintf(stderr,
                     "preadcard-read: --events writes JSON lines; --format %s does not "
                     "go with it\n",
                     format.c_str());
        return kUsage;
    }
    if (list_readers) {
        return ListReadersOnce(options);
    }
    return options.watch || options.wait ? Watch(options) : ReadOnce(options);
}

#if defined(_WIN32)
// The arguments as Windows has them, in UTF-16 (a --reader pcsc:TEXT
// outside the ANSI code page keeps its characters), taken on as UTF-8.
int wmain(int argc, wchar_t *wide_argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8(wide_argv[i]));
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
