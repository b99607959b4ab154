// A scripted stand-in for the reader library: the same three C functions,
// answering as the test says and logging every call.
#ifndef ZELVIK_TESTS_FAKE_PREADCARD_H
#define ZELVIK_TESTS_FAKE_PREADCARD_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

struct Answer {
    Answer(uint8_t result_ = 0, bool writes_ = true, uint32_t value_ = 0,
           uint32_t extra_ = 0xDEADBEEF, std::string throws_ = {})
        : result(result_), writes(writes_), value(value_), extra(extra_), throws(throws_) {}
    uint8_t result;
    bool writes;         // false: the call leaves its outputs untouched
    uint32_t value;      // port value (as int32) or card number
    uint32_t extra;      // second read output
    std::string throws;  // non-empty: the call throws std::runtime_error
};

// Resets the answers (all calls fail, writing 0) and empties the log.
void Reset();

void AnswerOpen(const Answer &answer);
void AnswerRead(const Answer &answer);
void AnswerClose(const Answer &answer);

// Every call appends its function's name; tests may append their own
// entries to see the order of calls and window operations.
std::vector<std::string> &Log();

// Runs inside ReadIdCard before it answers, to look at the window then.
void DuringRead(std::function<void()> hook);

}  // namespace fake

#endif
