#include "tools/read_options.h"

#include <cstring>
#include <sstream>

#include <CLI/CLI.hpp>

#include "tools/console.h"
#include "tools/plain_number.h"
#include "tools/status.h"

namespace zelvik {

const char kStatusText[] =
    "Exit status:\n"
    "  0      a number was printed (--watch: also when ended by a signal, or by a\n"
    "         closed pipe after a record)\n"
    "  1      no card on the reader (--wait: none within --timeout)\n"
    "  2      a bad option, or a SETTING that names no reader\n"
    "  3      the read failed, or the card was refused (standard error says why)\n"
    "  4      the port did not open (standard error gives the failure number and\n"
    "         its meaning); --watch waits for a reader instead\n"
    "  5      standard output could not be written\n"
    "  6      --type: nothing can be typed on this desktop (standard error says\n"
    "         why)\n"
    "  7      --publish, --post: the spool cannot be used (standard error says\n"
    "         why)\n"
    "  8      --serve: the bridge cannot listen on its port (standard error says\n"
    "         why)\n"
    "  128+N  --wait ended by signal N before a card came: 130 on Ctrl+C\n"
    "         (SIGINT), 143 on SIGTERM\n";

namespace {

// The longest --timeout, in seconds.
constexpr int kMaxTimeout = 1000000;

// -h in 80 columns: each option shows its value's name only (CLI11's notes,
// such as "Excludes: --wait" or a check's list, would run into the
// description beside it), and the descriptions are wrapped.
class HelpFormatter : public CLI::Formatter {
  public:
    static constexpr std::size_t kNames = 24;
    static constexpr std::size_t kWidth = 80;

    HelpFormatter() { column_width(kNames); }
    std::string make_option_opts(const CLI::Option *option) const override {
        // The checks' notes follow a colon; one inside brackets is the
        // name's own ("[ADDR:]PORT").
        const std::string type = option->get_type_name();
        const size_t bracket = type.rfind(']');
        const size_t note = type.find(':', bracket == std::string::npos ? 0 : bracket);
        return option->get_type_size() != 0 ? " " + type.substr(0, note) : "";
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

// The texts of the options that are checked after the parse.
struct Texts {
    std::string format = "text";
    std::string reader;
    std::string timeout;
    bool watch = false;
    bool list_readers = false;
    bool no_header = false;
    CLI::Option *reader_option = nullptr;
    CLI::Option *timeout_option = nullptr;
    CLI::Option *format_option = nullptr;
    SpoolTexts spool;
};

void DefineOptions(CLI::App *app, CommandLine *line, Texts *texts) {
    Common &common = line->common;
    common.reader = &line->watch.reader;
    common.watch = app->add_flag("-w,--watch", texts->watch,
                                 "print a record for each card laid down, until a signal");
    auto *wait = app->add_flag("--wait", common.wait,
                               "wait for a card (one already there counts), print it and end; "
                               "not with --watch");
    common.watch->excludes(wait);
    auto *list = app->add_flag("-l,--list-readers", texts->list_readers,
                               "print a record for each reader that the setting covers: its "
                               "name, the setting that opens it alone, its backend and state");
    list->excludes(common.watch)->excludes(wait);
    app->add_flag("--events", common.events,
                  "with --watch or --wait: every event as a JSON line on standard output "
                  "(card, removed, refused, failed, reader-added, reader-removed, service-lost, "
                  "service-back)");
    texts->timeout_option =
        app->add_option("--timeout", texts->timeout,
                        "with --wait: give up after SECONDS (0 to " + std::to_string(kMaxTimeout) +
                            ", fractions too; 0: one look), exit 1")
            ->type_name("SECONDS")
            ->needs(wait);
    texts->format_option =
        app->add_option("-f,--format", texts->format, "text (the default), csv or json")
            ->type_name("FORMAT")
            ->check(CLI::IsMember({"text", "csv", "json"}));
    texts->reader_option =
        app->add_option("-r,--reader", texts->reader,
                        std::string("the reader, as PREADCARD_READER takes it (") + kSettings +
                            "); overrides PREADCARD_READER")
            ->type_name("SETTING");
    app->add_flag("--no-header", texts->no_header, "CSV: leave out the header line");
    app->add_flag("-q,--quiet", common.quiet, "print no records (with --type: only type them)");
    // Every option from a TOML file too, by its long name (format = "json",
    // watch = true); a key that names no option is an error, and the
    // command line overrides the file.
    app->set_config("--config", "",
                    "read options from FILE: TOML, each key an option's long name; the "
                    "command line overrides it")
        ->type_name("FILE");
    app->allow_config_extras(false);
    for (size_t i = 0; i < kOutputCount; ++i) {
        line->outputs.push_back(kOutputs[i].setup(app, common));
    }
#if ZELVIK_SITE_ROADS
    AddSpoolOptions(app, &texts->spool);
#endif
}

int Usage(const std::string &what) {
    Say("preadcard-read: " + what);
    return kUsage;
}

// `--reader ''` and `--reader=`: no setting, which is not the default.
int EmptyReader() {
    return Usage(std::string("--reader: SETTING is empty and names no reader; it is one of ") +
                 kSettings);
}

// What CLI11 cannot check: -1 when all is well, else the usage error's
// status (said).
int CheckOptions(const Texts &texts, CommandLine *line) {
    Common &common = line->common;
    if (texts.timeout_option->count() > 0) {
        line->watch.timeout = ParsePlainDecimal(texts.timeout, kMaxTimeout);
        if (!line->watch.timeout) {
            return Usage("--timeout: SECONDS is a number from 0 to " + std::to_string(kMaxTimeout) +
                         ", not \"" + texts.timeout + "\"");
        }
    }
#if ZELVIK_SITE_ROADS
    if (const std::string wrong = CheckSpoolOptions(texts.spool, &common.spool); !wrong.empty()) {
        return Usage(wrong);
    }
#endif
    for (const auto &output : line->outputs) {
        if (const std::string wrong = output->Check(); !wrong.empty()) {
            return Usage(wrong);
        }
    }
    ParseRecordFormat(texts.format, &common.format);
    common.header = !texts.no_header;
    if (texts.reader_option->count() > 0) {
        if (texts.reader.empty()) {
            return EmptyReader();
        }
        line->watch.reader.setting = texts.reader;
    }
    if (common.events && !texts.watch && !common.wait) {
        return Usage("--events needs --watch or --wait");
    }
    if (common.events && texts.format != "json" && texts.format_option->count() > 0) {
        return Usage("--events writes JSON lines; --format " + texts.format +
                     " does not go with it");
    }
    return -1;
}

void Settle(const Texts &texts, CommandLine *line) {
    line->watch.wait = line->common.wait;
    line->once.reader = line->watch.reader;
    line->once.format = line->common.format;
    line->once.header = line->common.header;
    line->once.quiet = line->common.quiet;
    line->command = texts.list_readers                 ? Command::kListReaders
                    : texts.watch || line->common.wait ? Command::kWatch
                                                       : Command::kReadOnce;
}

}  // namespace

int ReadCommandLine(int argc, char *argv[], CommandLine *line) {
    CLI::App app("Prints the number of the card on the reader, for scripts.", "preadcard-read");
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(std::string("The reader is the one that PREADCARD_READER (or --reader) "
                           "chooses;\nsee preadcard(7).\n\n") +
               kStatusText);
    const std::string version = std::string("preadcard-read ") + ZELVIK_VERSION;
    app.set_version_flag("-V,--version", version);
    Texts texts;
    DefineOptions(&app, line, &texts);
    // `--reader=` gives an empty value: CLI11 would take the next argument
    // (`--reader= --watch`) as the setting instead.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reader=") == 0) {
            return EmptyReader();
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        return Write(app.help()) ? kRead : kOutputFailed;
    } catch (const CLI::CallForVersion &) {
        return Write(version + "\n") ? kRead : kOutputFailed;
    } catch (const CLI::ParseError &error) {
        Say(std::string("preadcard-read: ") + error.what() +
            "\nRun preadcard-read --help for the options.");
        return kUsage;
    }
    if (const int status = CheckOptions(texts, line); status >= 0) {
        return status;
    }
    Settle(texts, line);
    return -1;
}

}  // namespace zelvik
