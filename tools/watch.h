// --watch and --wait: the stream of events from every reader that the
// setting covers, into the outputs that the command line asks for.
#ifndef ZELVIK_TOOLS_WATCH_H
#define ZELVIK_TOOLS_WATCH_H

#include <memory>
#include <optional>
#include <vector>

#include "tools/output.h"
#include "tools/reader_handle.h"

namespace zelvik {

struct WatchSettings {
    ReaderChoice reader;
    bool wait = false;              // --wait: until the first card
    std::optional<double> timeout;  // --wait's, in seconds
};

// Opens the readers, makes the outputs from their setups and feeds them
// each event until a signal (--wait: a card, or --timeout on the monotonic
// clock; 0 looks once); between looks it waits on the library for a
// change. Faults of the readers never end it. Returns the exit status.
int Watch(const WatchSettings &settings, const std::vector<std::unique_ptr<OutputSetup>> &setups);

}  // namespace zelvik

#endif
