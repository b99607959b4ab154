// Whatever PREADCARD_READER holds (sim:HEX, sim:uid:HEX, pcsc:TEXT,
// nfc:CONNSTRING or anything else), through the library's functions, on a
// desk with one good card: never a crash; a reported number is either the
// simulated card's, as its setting spells it, or the desk's card; and
// ReadIdCardInfo gives the same result and number as ReadIdCard, with a
// reader's name that ends within its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preadcard/preadcard.h"
#include "tests/fuzz/scripted_desk.h"

namespace {

const std::vector<uint8_t> kCardAnswer = {0x04, 0xA2, 0x1B, 0xC3, 0x90, 0x00};

// The number that a valid sim:HEX names, or false.
bool SimNumber(const std::string &setting, uint32_t *number) {
    if (setting.rfind("sim:", 0) != 0 || setting.size() < 5 || setting.size() > 12) {
        return false;
    }
    const std::string hex = setting.substr(4);
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *number = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    return true;
}

// The number that a valid sim:uid:HEX of four bytes names, or false.
bool SimUidNumber(const std::string &setting, uint32_t *number) {
    if (setting.rfind("sim:uid:", 0) != 0 || setting.size() != 16 ||
        setting.find_first_not_of("0123456789abcdefABCDEF", 8) != std::string::npos) {
        return false;
    }
    const uint32_t big_endian = static_cast<uint32_t>(std::stoul(setting.substr(8), nullptr, 16));
    *number = __builtin_bswap32(big_endian);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    desk::Desk scene;
    desk::Reader empty;
    empty.name = "Zelvik Fuzz Reader 00 00";
    desk::Reader card;
    card.name = "Zelvik Fuzz Reader 00 01";
    card.state = SCARD_STATE_PRESENT;
    card.atr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
    card.answer = kCardAnswer;
    scene.readers = {empty, card};
    desk::Set(scene);

    // An environment variable ends at its first NUL.
    const std::string setting(reinterpret_cast<const char *>(data), size);
    const std::string value = setting.substr(0, setting.find('\0'));
    setenv("PREADCARD_READER", value.c_str(), 1);
    int32_t port = 0;
    uint32_t number = 0xEEEEEEEE;
    uint32_t extra = 0;
    const bool opened = GetReadCardPort(&port) != 0;
    const bool read = ReadIdCard(&number, &extra) != 0;
    PreadcardCardInfo info;
    info.size = sizeof(info);
    const bool info_read = ReadIdCardInfo(&info) != 0;
    if (info_read != read || info.card_number != (read ? number : 0) ||
        std::memchr(info.reader, '\0', sizeof(info.reader)) == nullptr ||
        (read && info.uid_length != extra)) {
        __builtin_trap();  // the two reads differ
    }
    if (opened && read && number != 0) {
        uint32_t sim = 0;
        const bool from_sim = (SimNumber(value, &sim) || SimUidNumber(value, &sim)) &&
                              sim == number && (sim & 0xFF) != 0x08;
        const bool demo = value == "sim" && number == 0x12345678;
        if (!from_sim && !demo && !desk::AnswerGives(kCardAnswer, number)) {
            __builtin_trap();  // a number that neither card has
        }
    }
    CloseReadCardPort();
    return 0;
}
