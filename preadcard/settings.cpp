/*
 * Turns the text of the reader setting into a ReaderSetting by matching whole words and prefixes.
 * Text that fits no branch keeps the struct's default kind, kInvalid, so the caller learns of a
 * bad setting from the result itself.
 */
#include "settings.h"

#include <cstring>

namespace preadcard {

namespace {

bool ParseHex32(const std::string &text, uint32_t *value) {
    // Eight digits fill the 32 bits; a ninth would push the first one out in the shift below.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    uint32_t result = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        // "1F" goes from 0x1 to 0x1F.
        result = (result << 4) | digit;
    }
    *value = result;
    return true;
}

}  // namespace

ReaderSetting ParseReaderSetting(const char *value) {
    ReaderSetting setting;
    const std::string text = value != nullptr ? value : "";
    if (text.empty()) {
        setting.kind = ReaderSetting::Kind::kAuto;
    } else if (text == "pcsc") {
        setting.kind = ReaderSetting::Kind::kPcsc;
    } else if (text.rfind("pcsc:", 0) == 0 && text.size() > 5) {
        setting.kind = ReaderSetting::Kind::kPcsc;
        setting.reader_name_part = text.substr(5);
    } else if (text == "nfc") {
        setting.kind = ReaderSetting::Kind::kNfc;
    } else if (text.rfind("nfc:", 0) == 0 && text.size() > 4) {
        setting.kind = ReaderSetting::Kind::kNfc;
        setting.nfc_connstring = text.substr(4);
    } else if (text == "sim") {
        setting.kind = ReaderSetting::Kind::kSim;
    } else if (text.rfind("sim:", 0) == 0 && ParseHex32(text.substr(4), &setting.sim_card_number)) {
        // The condition has already stored the number. When ParseHex32 fails it writes nothing, so
        // the demo number and kInvalid both stay.
        setting.kind = ReaderSetting::Kind::kSim;
    }
    return setting;
}

}  // namespace preadcard
