// The outputs of the watch's stream, in the order in which each event
// reaches them: standard error's words first, then standard output, then
// what goes elsewhere. One line each: the output's name and the function
// in its file (output_NAME.cpp) that makes its setup.
#include "tools/output.h"

// The roads to the site (the broker, HTTP POST) and their spool are built
// where their libraries are: Linux so far. The bridge to the desk's
// browser is built on both.
#if ZELVIK_SITE_ROADS
#define ZELVIK_SITE_OUTPUTS(OUTPUT) \
    OUTPUT("broker", BrokerSetup)   \
    OUTPUT("post", PostSetup)
#else
#define ZELVIK_SITE_OUTPUTS(OUTPUT)
#endif

#define ZELVIK_OUTPUTS(OUTPUT)        \
    OUTPUT("notes", NotesSetup)       \
    OUTPUT("records", RecordsSetup)   \
    OUTPUT("events", EventLinesSetup) \
    OUTPUT("typist", TypistSetup)     \
    ZELVIK_SITE_OUTPUTS(OUTPUT)       \
    OUTPUT("bridge", BridgeSetup)

namespace zelvik {

#define ZELVIK_DECLARE_OUTPUT(name, setup) \
    std::unique_ptr<OutputSetup> setup(CLI::App *app, const Common &common);
ZELVIK_OUTPUTS(ZELVIK_DECLARE_OUTPUT)

#define ZELVIK_OUTPUT_ENTRY(name, setup) {name, setup},
const OutputKind kOutputs[] = {ZELVIK_OUTPUTS(ZELVIK_OUTPUT_ENTRY)};
const size_t kOutputCount = sizeof(kOutputs) / sizeof(kOutputs[0]);

}  // namespace zelvik
