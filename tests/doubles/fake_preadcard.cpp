/*
 * Keeps one scripted answer per C function in globals that the tests set and the C functions read.
 * Each call logs its name first, then throws if its answer holds a text; otherwise open and read
 * write their outputs if told to, and the result is returned. An answer stays until it is
 * replaced, so repeated calls answer alike.
 */
#include "fake_preadcard.h"

#include <stdexcept>

#include "preadcard/preadcard.h"

namespace fake {
namespace {

Answer g_open, g_read, g_close;
std::vector<std::string> g_log;
std::function<void()> g_during_read;

void MaybeThrow(const Answer &answer) {
    if (!answer.throws.empty()) {
        throw std::runtime_error(answer.throws);
    }
}

}  // namespace

void Reset() {
    g_open = g_read = g_close = Answer();
    g_log.clear();
    g_during_read = nullptr;
}

void AnswerOpen(const Answer &answer) {
    g_open = answer;
}
void AnswerRead(const Answer &answer) {
    g_read = answer;
}
void AnswerClose(const Answer &answer) {
    g_close = answer;
}
std::vector<std::string> &Log() {
    return g_log;
}
void DuringRead(std::function<void()> hook) {
    g_during_read = std::move(hook);
}

}  // namespace fake

extern "C" {

uint8_t GetReadCardPort(int32_t *port) {
    fake::g_log.push_back("GetReadCardPort");
    fake::MaybeThrow(fake::g_open);
    if (fake::g_open.writes) {
        *port = static_cast<int32_t>(fake::g_open.value);
    }
    return fake::g_open.result;
}

uint8_t ReadIdCard(uint32_t *card_number, uint32_t *extra) {
    fake::g_log.push_back("ReadIdCard");
    // Runs before g_read is looked at, so the hook can still change this very answer through
    // AnswerRead.
    if (fake::g_during_read) {
        fake::g_during_read();
    }
    fake::MaybeThrow(fake::g_read);
    if (fake::g_read.writes) {
        *card_number = fake::g_read.value;
        *extra = fake::g_read.extra;
    }
    return fake::g_read.result;
}

uint8_t CloseReadCardPort(void) {
    fake::g_log.push_back("CloseReadCardPort");
    fake::MaybeThrow(fake::g_close);
    return fake::g_close.result;
}

}  // extern "C"
