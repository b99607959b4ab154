// A simulated reader for trying the tool without hardware: one reader with
// one card that never leaves it.
#include <cstdint>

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

class SimReader : public Backend {
  public:
    explicit SimReader(uint32_t card_number) : card_number_(card_number) {}

    bool Open(int32_t *port) override {
        open_ = true;
        *port = PREADCARD_PORT_SIM;
        return true;
    }

    bool Read(uint32_t *card_number, uint32_t *uid_length) override {
        if (!open_) {
            return false;
        }
        if (card_number_ == 0) {
            *card_number = 0;  // no card
            *uid_length = 0;
            return true;
        }
        // The card's UID, byte 0 the number's least significant byte: the
        // same rule as a real card's.
        const uint8_t uid[4] = {
            static_cast<uint8_t>(card_number_), static_cast<uint8_t>(card_number_ >> 8),
            static_cast<uint8_t>(card_number_ >> 16), static_cast<uint8_t>(card_number_ >> 24)};
        const UidVerdict verdict = CardNumberFromUid(uid, sizeof(uid), card_number, uid_length);
        if (verdict != UidVerdict::kNumber) {
            DebugPrint("simulated reader: a UID of 4 bytes, %s: passed over", UidProblem(verdict));
            return false;
        }
        return true;
    }

    bool Close() override {
        const bool was_open = open_;
        open_ = false;
        return was_open;
    }

  private:
    uint32_t card_number_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeSimReader(const std::string &card_number_hex) {
    uint32_t number = kDemoCardNumber;
    if (!card_number_hex.empty() && !ParseHex32(card_number_hex, &number)) {
        return nullptr;
    }
    return std::make_unique<SimReader>(number);
}

}  // namespace preadcard
