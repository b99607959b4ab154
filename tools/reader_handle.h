// The library's readers as preadcard-read opens and looks at them: the
// setting that the command line chose, a handle on it, its list and a look
// at every reader.
#ifndef ZELVIK_TOOLS_READER_HANDLE_H
#define ZELVIK_TOOLS_READER_HANDLE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preadcard/preadcard.h"
#include "tools/reader_watch.h"

namespace zelvik {

// The values that PREADCARD_READER and --reader take.
extern const char kSettings[];

// --reader's setting, or none: then PREADCARD_READER's, as the library
// reads it.
struct ReaderChoice {
    std::optional<std::string> setting;

    // PreadcardOpen's setting: nullptr for PREADCARD_READER's.
    const char *Setting() const { return setting ? setting->c_str() : nullptr; }
    // Where it came from, for a message: "--reader" or "PREADCARD_READER".
    const char *Source() const { return setting ? "--reader" : "PREADCARD_READER"; }
    // Its text (PREADCARD_READER's as the library reads it).
    std::string Text() const;
};

// Opens a handle on the chosen readers; on failure says why (a setting
// that names no backend is a usage error) and gives the exit status.
int OpenHandle(const ReaderChoice &choice, PreadcardReader **reader, int32_t *port);

// An open of the chosen readers that failed with `port`: says why, and
// gives the exit status.
int OpenFailed(const ReaderChoice &choice, int32_t port);

// The readers that the handle covers, as the library lists them; false
// (with the reason) when it cannot.
bool ListReaders(PreadcardReader *reader, std::vector<PreadcardReaderEntry> *entries,
                 int32_t *reason);

// One look: the readers, and a read of each that may hold a card.
Look TakeLook(PreadcardReader *reader);

}  // namespace zelvik

#endif
