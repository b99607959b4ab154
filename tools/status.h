// preadcard-read's exit statuses (its help lists them: kStatusText).
#ifndef ZELVIK_TOOLS_STATUS_H
#define ZELVIK_TOOLS_STATUS_H

namespace zelvik {

enum Status {
    kRead = 0,
    kNoCard = 1,
    kUsage = 2,
    kReadFailed = 3,
    kPortFailed = 4,
    kOutputFailed = 5,
    kTypingFailed = 6,
    kSpoolFailed = 7,
    kServeFailed = 8,
};

extern const char kStatusText[];

}  // namespace zelvik

#endif
