/*
 * Splits a reader setting at its colon and matches the prefix against a table, whose row supplies
 * the function that makes the backend.
 */
#include "backends.h"

#include "preadcard.h"

namespace preadcard {

const BackendKind kBackends[] = {
    {"", false, MakeAutoReader},
    {"pcsc", true, MakePcscReader},
#if defined(PREADCARD_WITH_LIBNFC)
    {"nfc", true, MakeNfcReader},
#endif
    {"sim", true, MakeSimReader},
};
const size_t kBackendCount = sizeof(kBackends) / sizeof(kBackends[0]);

ReaderSetting ParseReaderSetting(const char *value) {
    const std::string text = value != nullptr ? value : "";
    ReaderSetting setting;
    if (text.empty()) {
        setting.backend = &kBackends[0];
        return setting;
    }
    // The first colon splits: nfc:pn532_uart:/dev/ttyUSB0 gives the argument
    // pn532_uart:/dev/ttyUSB0. With no colon, the prefix is the whole text.
    const size_t colon = text.find(':');
    const std::string prefix = text.substr(0, colon);
    for (size_t i = 1; i < kBackendCount; ++i) {
        if (prefix != kBackends[i].prefix) {
            continue;
        }
        // A bare "pcsc:" meets neither branch, so the backend stays nullptr.
        if (colon == std::string::npos) {
            setting.backend = &kBackends[i];
        } else if (colon + 1 < text.size() && kBackends[i].takes_argument) {
            setting.backend = &kBackends[i];
            setting.argument = text.substr(colon + 1);
        }
        break;
    }
    return setting;
}

}  // namespace preadcard
