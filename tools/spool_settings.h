// Where the events for the site wait, and the desk that sends them:
// --spool, --spool-max and --desk, which --publish and --post share.
#ifndef ZELVIK_TOOLS_SPOOL_SETTINGS_H
#define ZELVIK_TOOLS_SPOOL_SETTINGS_H

#include <cstddef>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zelvik {

struct SpoolSettings {
    std::string dir;      // the folder; made where it is missing
    size_t max = 100000;  // events kept at most: beyond, the oldest are dropped
    std::string desk;     // the "desk" member of every payload, one level of a topic
};

// The options as given, until they are checked.
struct SpoolTexts {
    std::string dir;
    std::string max = "100000";
    std::string desk;
    CLI::Option *desk_option = nullptr;
};

// Adds --desk, --spool and --spool-max to `app`.
void AddSpoolOptions(CLI::App *app, SpoolTexts *texts);

// The settings that the texts give (the defaults where none was given):
// "" when they are good, else what is wrong, in one line.
std::string CheckSpoolOptions(const SpoolTexts &texts, SpoolSettings *settings);

}  // namespace zelvik

#endif
