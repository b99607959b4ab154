// preadcard-read's command line: the options of its own and those of each
// output (kOutputs), read with CLI11 and checked, into what each command
// takes.
#ifndef ZELVIK_TOOLS_READ_OPTIONS_H
#define ZELVIK_TOOLS_READ_OPTIONS_H

#include <memory>
#include <string>
#include <vector>

#include "tools/output.h"
#include "tools/read_once.h"
#include "tools/watch.h"

namespace zelvik {

enum class Command { kReadOnce, kWatch, kListReaders };

struct CommandLine {
    Command command = Command::kReadOnce;
    Common common;  // what the outputs read
    WatchSettings watch;
    OnceSettings once;
    // Each output's setup, in kOutputs' order.
    std::vector<std::unique_ptr<OutputSetup>> outputs;
};

// Reads and checks the command line into `line`. Returns -1 to go on, or
// the exit status to end with at once: help or the version printed (0, or
// 5 where standard output is gone), a usage error said (2).
int ReadCommandLine(int argc, char *argv[], CommandLine *line);

}  // namespace zelvik

#endif
