// What preadcard-read says about each read while it watches: a record for a
// card that was read (once per card laid down), and one line on standard
// error for each other event (a card it cannot read, the service or the
// reader going away and coming back), never the same line twice running.
#ifndef ZELVIK_TOOLS_READ_EVENTS_H
#define ZELVIK_TOOLS_READ_EVENTS_H

#include <string>

#include "preadcard/preadcard.h"

namespace zelvik {

class ReadEvents {
  public:
    struct Step {
        bool record = false;  // print the card's record
        std::string message;  // a line for standard error, "" for none
    };

    // The next read's outcome, as ReadIdCardInfo filled it.
    Step Next(const PreadcardCardInfo &info);

  private:
    uint32_t shown_ = 0;       // the card last printed, until it is lifted
    std::string problem_;      // the last problem said, until a read goes well
    int32_t gone_ = 0;         // PREADCARD_REASON_SERVICE_GONE or _READER_GONE while so
    std::string gone_reader_;  // the reader that went
};

// The line for a read that gave no number (refused or failed).
std::string ProblemMessage(const PreadcardCardInfo &info);

}  // namespace zelvik

#endif
