// The stream of events that preadcard-read's watch makes, and the outputs
// that take them. The watch (watch.cpp) makes each event once and gives it
// to every output in turn, through this one small interface, as PuTTY's
// backends are reached through one table; each output is a file of its own
// (output_*.cpp) and knows no other. An output that talks to something slow
// (a program's window, a broker, a browser) queues the event and returns
// (output_queue.h): the watch never waits for one.
//
// A new output is one file that defines its Output, its OutputSetup and
// the function that makes the setup, and one line in ZELVIK_OUTPUTS
// (outputs.cpp).
#ifndef ZELVIK_TOOLS_OUTPUT_H
#define ZELVIK_TOOLS_OUTPUT_H

#include <cstddef>
#include <memory>
#include <string>

#include "tools/card_record.h"
#include "tools/reader_handle.h"
#include "tools/reader_watch.h"
#include "tools/spool_settings.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvik {

class Output {
  public:
    virtual ~Output() = default;
    // Takes one event, in the order of the stream. False when this output
    // can go on no more (standard output gone): the watch then ends.
    virtual bool Take(const WatchEvent &event) = 0;
    // The watch ends: what was taken is finished (the last card typed)
    // before the program goes.
    virtual void End() {}
};

// The options that every output may read, set when the command line is
// read.
struct Common {
    CLI::Option *watch = nullptr;  // --watch, for the options that need it
    bool wait = false;             // --wait: the stream ends after its first card
    RecordFormat format = RecordFormat::kText;
    bool header = true;   // CSV's header line
    bool quiet = false;   // no records on standard output
    bool events = false;  // every event as a JSON line on standard output
    SpoolSettings spool;  // where the site's events wait (--publish, --post)
    const ReaderChoice *reader = nullptr;  // the readers that the watch opens
};

class OutputSetup {
  public:
    virtual ~OutputSetup() = default;
    // What is wrong with the output's options, in one line for standard
    // error ("" when nothing is): a usage error, found before any reader
    // opens. The last call while the CLI11 app lives: what Make needs of
    // the command line is taken here (its options' values are the setup's
    // own members).
    virtual std::string Check() { return ""; }
    // The output, or nullptr where the command line does not ask for it;
    // where it cannot start, nullptr and `status` (said on standard error).
    // The CLI11 app, and every CLI::Option of it, is gone by now.
    virtual std::unique_ptr<Output> Make(int *status) = 0;
};

struct OutputKind {
    const char *name;
    // Adds the output's own options to `app`; the setup reads them, and
    // `common`, once the command line is read.
    std::unique_ptr<OutputSetup> (*setup)(CLI::App *app, const Common &common);
};

// Every output, in the order in which each event reaches them.
extern const OutputKind kOutputs[];
extern const size_t kOutputCount;

}  // namespace zelvik

#endif
