// The outputs of the watch's stream, in the order in which each event
// reaches them: standard error's words first, then standard output, then
// what goes elsewhere.
#include "tools/output.h"

namespace zelvik {

const OutputKind kOutputs[] = {
    {"notes", NotesSetup},
    {"records", RecordsSetup},
    {"events", EventLinesSetup},
    {"typist", TypistSetup},
};
const size_t kOutputCount = sizeof(kOutputs) / sizeof(kOutputs[0]);

}  // namespace zelvik
