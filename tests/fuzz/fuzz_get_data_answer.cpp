// A card's answer to GET DATA, byte for byte from the fuzzer: never a
// crash, and a card number only from exactly four UID bytes with 90 00.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "preadcard/card_answer.h"
#include "tests/fuzz/scripted_desk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const preadcard::GetDataAnswer parsed = preadcard::ParseGetDataAnswer(data, size);
    if (parsed.verdict == preadcard::UidVerdict::kNumber &&
        !desk::AnswerGives(std::vector<uint8_t>(data, data + size), parsed.number)) {
        __builtin_trap();  // a number that the answer does not make
    }
    if (parsed.status_ok && parsed.uid_length != size - 2) {
        __builtin_trap();
    }
    return 0;
}
