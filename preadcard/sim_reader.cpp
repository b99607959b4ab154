// A simulated reader for trying the tool without hardware: one reader with
// one card that never leaves it. sim:HEX holds the card of that number (1 to
// 8 hex digits; 0 is no card), sim:uid:HEX a card of that UID (2 to 20 hex
// digits, byte 0 first), which may be one that makes no number.
#include <cstdint>
#include <vector>

#include "backends.h"
#include "debug_log.h"
#include "preadcard.h"
#include "uid.h"

namespace preadcard {

namespace {

constexpr uint32_t kDemoCardNumber = 0x12345678;

bool ParseHex32(const std::string &text, uint32_t *value) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *value = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    return true;
}

// A UID in hex, byte 0 first: 1 to 10 whole bytes.
bool ParseUid(const std::string &text, std::vector<uint8_t> *uid) {
    if (text.empty() || text.size() > 20 || text.size() % 2 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        uid->push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

constexpr char kName[] = "simulated reader";

class SimReader : public Backend {
  public:
    // An empty UID: no card.
    SimReader(std::vector<uint8_t> uid, std::string setting)
        : uid_(std::move(uid)), setting_(std::move(setting)) {}

    bool Open(int32_t *port) override {
        open_ = true;
        *port = PREADCARD_PORT_SIM;
        return true;
    }

    void Read(ReadInfo *info) override {
        info->backend = PREADCARD_BACKEND_SIM;
        if (uid_.empty()) {
            info->NoCard(kName);
            return;
        }
        // The same rule as a real card's.
        uint32_t number = 0;
        uint32_t length = 0;
        const UidVerdict verdict = CardNumberFromUid(uid_.data(), uid_.size(), &number, &length);
        if (verdict != UidVerdict::kNumber) {
            DebugPrint("simulated reader: a UID of %lu bytes, %s: passed over",
                       static_cast<unsigned long>(uid_.size()), UidProblem(verdict));
        }
        info->Uid(kName, uid_.data(), uid_.size(), verdict, number);
    }

    bool Close() override {
        const bool was_open = open_;
        open_ = false;
        return was_open;
    }

    bool List(std::vector<ReaderEntry> *entries, int32_t *) override {
        entries->push_back({setting_, kName, PREADCARD_BACKEND_SIM,
                            uid_.empty() ? PREADCARD_STATE_EMPTY : PREADCARD_STATE_CARD,
                            PREADCARD_PORT_SIM});
        return true;
    }

    bool ReadOne(const std::string &setting, ReadInfo *info) override {
        if (setting != setting_) {
            return false;
        }
        Read(info);
        return true;
    }

    // Its card never comes or goes: the whole timeout, unless cancelled.
    bool Wait(uint32_t timeout_ms) override {
        pause_.Sleep(timeout_ms);
        return false;
    }

    void Cancel() override { pause_.Cancel(); }

  private:
    std::vector<uint8_t> uid_;
    std::string setting_;  // "sim", "sim:HEX" or "sim:uid:HEX", as opened
    bool open_ = false;
    Pause pause_;
};

}  // namespace

std::unique_ptr<Backend> MakeSimReader(const std::string &argument) {
    static const std::string kUidPrefix = "uid:";
    std::vector<uint8_t> uid;
    if (argument.compare(0, kUidPrefix.size(), kUidPrefix) == 0) {
        if (!ParseUid(argument.substr(kUidPrefix.size()), &uid)) {
            return nullptr;
        }
        return std::make_unique<SimReader>(std::move(uid), "sim:" + argument);
    }
    uint32_t number = kDemoCardNumber;
    if (!argument.empty() && !ParseHex32(argument, &number)) {
        return nullptr;
    }
    if (number != 0) {
        // Its UID, byte 0 the number's least significant byte.
        uid = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
               static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    }
    return std::make_unique<SimReader>(std::move(uid),
                                       argument.empty() ? "sim" : "sim:" + argument);
}

}  // namespace preadcard
