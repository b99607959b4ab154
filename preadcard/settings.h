// PREADCARD_READER, the one setting of the library:
//   unset or empty    PC/SC readers; when PC/SC has no service or no reader,
//                     the first libnfc device
//   "pcsc"            any PC/SC reader (reads use the first one with a card)
//   "pcsc:TEXT"       the first PC/SC reader whose name contains TEXT
//   "nfc"             the first device that libnfc finds
//   "nfc:CONNSTRING"  that libnfc device, e.g. nfc:pn532_uart:/dev/ttyUSB0
//   "sim"             a simulated reader with a demo card on it
//   "sim:HEX"         a simulated reader with card number HEX (1-8 hex digits)
// Anything else names no backend.
#ifndef PREADCARD_SETTINGS_H
#define PREADCARD_SETTINGS_H

#include <cstdint>
#include <string>

namespace preadcard {

constexpr uint32_t kDemoCardNumber = 0x12345678;

struct ReaderSetting {
    enum class Kind { kAuto, kPcsc, kNfc, kSim, kInvalid };
    Kind kind = Kind::kInvalid;
    std::string reader_name_part;  // pcsc:TEXT; empty means any reader
    std::string nfc_connstring;    // nfc:CONNSTRING; empty means the first device
    uint32_t sim_card_number = kDemoCardNumber;
};

// `value` is the variable's text, or nullptr when it is unset.
ReaderSetting ParseReaderSetting(const char *value);

}  // namespace preadcard

#endif
