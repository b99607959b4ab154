// An output on a thread of its own: Take queues the event and returns at
// once, so that an output that waits (on a program's window, a peer) never
// holds up the watch or the outputs after it.
#ifndef ZELVIK_TOOLS_OUTPUT_QUEUE_H
#define ZELVIK_TOOLS_OUTPUT_QUEUE_H

#include <cstddef>
#include <memory>

#include "tools/output.h"

namespace zelvik {

// `output` takes the events in order on its own thread. At most `limit`
// wait: beyond that the newest is dropped (said once on standard error,
// with `name`). End lets it take what was queued, then ends the thread.
std::unique_ptr<Output> Queued(std::unique_ptr<Output> output, const char *name,
                               size_t limit = 1000);

}  // namespace zelvik

#endif
