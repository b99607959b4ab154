#include <cmath>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "tools/mqtt_url.h"
#include "tools/plain_number.h"
#include "tools/spool.h"
#include "tools/spool_settings.h"

namespace zelvik {

namespace {

constexpr double kMostKept = 10000000;

// The machine's name, the desk's by default.
std::string MachineName() {
    char name[256] = "";
#if defined(_WIN32)
    DWORD size = sizeof(name);
    if (!GetComputerNameA(name, &size)) {
        return "desk";
    }
#else
    if (gethostname(name, sizeof(name) - 1) != 0) {
        return "desk";
    }
#endif
    return name[0] ? name : "desk";
}

}  // namespace

void AddSpoolOptions(CLI::App *app, SpoolTexts *texts) {
    texts->desk_option =
        app->add_option("--desk", texts->desk,
                        "with --publish or --post: this desk's name in every event and topic "
                        "(the machine's name by default)")
            ->type_name("NAME");
    app->add_option("--spool", texts->dir,
                    "with --publish or --post: the folder where events wait until delivered "
                    "(~/.local/state/preadcard/spool by default)")
        ->type_name("DIR");
    app->add_option("--spool-max", texts->max,
                    "with --publish or --post: events kept at most, 1 to 10000000 (100000 by "
                    "default); beyond, the oldest are dropped")
        ->type_name("N");
}

std::string CheckSpoolOptions(const SpoolTexts &texts, SpoolSettings *settings) {
    const std::optional<double> max = ParsePlainDecimal(texts.max, kMostKept);
    if (!max || *max < 1 || *max != std::floor(*max)) {
        return "--spool-max: N is a whole number from 1 to 10000000, not \"" + texts.max + "\"";
    }
    settings->max = static_cast<size_t>(*max);
    settings->dir = texts.dir.empty() ? DefaultSpoolDir() : texts.dir;
    settings->desk = texts.desk_option->count() > 0 ? texts.desk : MachineName();
    if (const std::string wrong = CheckTopicLevel(settings->desk); !wrong.empty()) {
        return "--desk: " + wrong;
    }
    return "";
}

}  // namespace zelvik
