// preadcard-read's commands that look once: read the card, list the
// readers.
#ifndef ZELVIK_TOOLS_READ_ONCE_H
#define ZELVIK_TOOLS_READ_ONCE_H

#include "tools/card_record.h"
#include "tools/reader_handle.h"

namespace zelvik {

struct OnceSettings {
    ReaderChoice reader;
    RecordFormat format = RecordFormat::kText;
    bool header = true;  // CSV's header line
    bool quiet = false;  // the status alone
};

// Reads the card once and prints its record; the exit status.
int ReadOnce(const OnceSettings &settings);

// --list-readers: one record per reader that the setting covers.
int ListReadersOnce(const OnceSettings &settings);

}  // namespace zelvik

#endif
