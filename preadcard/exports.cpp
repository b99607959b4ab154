// The library's three exported functions. Each call reads the setting anew
// at open, keeps the chosen backend while the port is open, and never lets
// an exception out through the C interface.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "auto_reader.h"
#include "backend.h"
#include "nfc_reader.h"
#include "pcsc_reader.h"
#include "port_values.h"
#include "reader/uObj.h"
#include "settings.h"
#include "sim_reader.h"

namespace preadcard {
namespace {

std::mutex g_mutex;
// Set while the port is open. Never destroyed: a port left open at exit is
// let go by the process's end, not by a destructor racing pcsc-lite's own.
std::unique_ptr<Backend> &g_backend = *new std::unique_ptr<Backend>;

std::unique_ptr<Backend> MakeBackend(const ReaderSetting &setting) {
    switch (setting.kind) {
        case ReaderSetting::Kind::kSim:
            return std::make_unique<SimReader>(setting.sim_card_number);
        case ReaderSetting::Kind::kAuto:
            return std::make_unique<AutoReader>();
        case ReaderSetting::Kind::kPcsc:
            return std::make_unique<PcscReader>(setting.reader_name_part);
        case ReaderSetting::Kind::kNfc:
            return std::make_unique<NfcReader>(setting.nfc_connstring);
        case ReaderSetting::Kind::kInvalid:
            break;
    }
    return nullptr;
}

// The same setting keeps the open backend, so that opening again while open
// reports the current reader.
bool SameSetting(const ReaderSetting &a, const ReaderSetting &b) {
    return a.kind == b.kind && a.reader_name_part == b.reader_name_part &&
           a.nfc_connstring == b.nfc_connstring && a.sim_card_number == b.sim_card_number;
}

ReaderSetting g_open_setting;

bool Open(int32_t *port) {
    const ReaderSetting setting = ParseReaderSetting(std::getenv("PREADCARD_READER"));
    if (g_backend && !SameSetting(setting, g_open_setting)) {
        g_backend->Close();
        g_backend.reset();
    }
    if (!g_backend) {
        g_backend = MakeBackend(setting);
        g_open_setting = setting;
    }
    if (!g_backend) {
        *port = kNoBackend;
        return false;
    }
    if (!g_backend->Open(port)) {
        g_backend.reset();  // a failed open leaves the port closed
        return false;
    }
    return true;
}

}  // namespace
}  // namespace preadcard

extern "C" {

uint8_t GetReadCardPort(int32_t *port) {
    try {
        std::lock_guard<std::mutex> lock(preadcard::g_mutex);
        int32_t value = preadcard::kPcscError;
        const bool ok = preadcard::Open(&value);
        if (port != nullptr) {
            *port = value;
        }
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint8_t ReadIdCard(uint32_t *card_number, uint32_t *extra) {
    try {
        std::lock_guard<std::mutex> lock(preadcard::g_mutex);
        if (!preadcard::g_backend) {
            return 0;
        }
        uint32_t number = 0;
        uint32_t uid_length = 0;
        const bool ok = preadcard::g_backend->Read(&number, &uid_length);
        if (extra != nullptr) {
            *extra = uid_length;
        }
        if (!ok) {
            return 0;
        }
        if (card_number != nullptr) {
            *card_number = number;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

uint8_t CloseReadCardPort(void) {
    try {
        std::lock_guard<std::mutex> lock(preadcard::g_mutex);
        if (!preadcard::g_backend) {
            return 0;
        }
        const bool ok = preadcard::g_backend->Close();
        preadcard::g_backend.reset();
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
