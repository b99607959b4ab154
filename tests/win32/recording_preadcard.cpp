// A PReadcardDll.dll double: writes the name of each call, one per line,
// to the file ZELVIK_TEST_CALL_LOG names; opens port 7 and reads card
// 12345678; a read throws when ZELVIK_TEST_THROW is set, and writes through
// a null pointer (an access violation, as a faulty vendor library makes)
// when ZELVIK_TEST_FAULT is set.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#define PREADCARD_BUILDING
#include "preadcard/preadcard.h"

namespace {

void Record(const char *call) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"ZELVIK_TEST_CALL_LOG", path, MAX_PATH) == 0) {
        return;
    }
    FILE *log = _wfopen(path, L"ab");
    if (log != nullptr) {
        std::fprintf(log, "%s\n", call);
        std::fclose(log);
    }
}

}  // namespace

extern "C" {

uint8_t PREADCARD_CALL GetReadCardPort(int32_t *port) {
    Record("GetReadCardPort");
    *port = 7;
    return 1;
}

uint8_t PREADCARD_CALL ReadIdCard(uint32_t *card_number, uint32_t *) {
    Record("ReadIdCard");
    if (GetEnvironmentVariableW(L"ZELVIK_TEST_THROW", nullptr, 0) != 0) {
        throw std::runtime_error("读卡器库出错了");
    }
    if (GetEnvironmentVariableW(L"ZELVIK_TEST_FAULT", nullptr, 0) != 0) {
        volatile uint32_t *nowhere = nullptr;
        *nowhere = 1;
    }
    *card_number = 0x12345678;
    return 1;
}

uint8_t PREADCARD_CALL CloseReadCardPort(void) {
    Record("CloseReadCardPort");
    return 1;
}

}  // extern "C"
