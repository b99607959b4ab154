// A simulated reader for trying the tool without hardware: one reader with
// one card that never leaves it.
#include <cstdint>

#include "backends.h"
#include "preadcard.h"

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
        *card_number = card_number_;
        *uid_length = card_number_ != 0 ? 4 : 0;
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
