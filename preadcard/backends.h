// The reader backends that PREADCARD_READER can name, in one table, and the
// setting parsed into one of them and its argument:
//   unset or empty    the default: every PC/SC reader, then the first
//                     libnfc device that PC/SC does not serve (where the
//                     library is built with libnfc)
//   PREFIX            the backend with no argument
//   PREFIX:ARGUMENT   the backend with that argument (never empty):
//                     pcsc:TEXT, the reader's whole name or a part of it
//                     (the reader of that name, else the first whose name
//                     contains it); nfc:CONNSTRING, a
//                     libnfc connection string (pn532_uart:/dev/ttyUSB0);
//                     sim:HEX, the card number in 1 to 8 hex digits (0: no
//                     card)
// Anything else names no backend (PREADCARD_NO_BACKEND).
#ifndef PREADCARD_BACKENDS_H
#define PREADCARD_BACKENDS_H

#include <cstdint>
#include <memory>
#include <string>

#include "backend.h"

namespace preadcard {

struct BackendKind {
    const char *prefix;   // in PREADCARD_READER; "" for the default
    bool takes_argument;  // PREFIX:ARGUMENT is a setting of it
    // Makes the backend for an argument ("" for none); nullptr when the
    // argument is not one it takes.
    std::unique_ptr<Backend> (*make)(const std::string &argument);
};

// The table; the default comes first.
extern const BackendKind kBackends[];
extern const size_t kBackendCount;

struct ReaderSetting {
    const BackendKind *backend = nullptr;  // nullptr: names no backend
    std::string argument;
};

// `value` is the variable's text, or nullptr when it is unset.
ReaderSetting ParseReaderSetting(const char *value);

// Reads PREADCARD_DEBUG and PREADCARD_DEBUG_FILE, parses `setting`
// (nullptr: PREADCARD_READER's) and opens the backend that it names.
// Writes the port value; nullptr when the open failed.
std::unique_ptr<Backend> OpenBackend(const char *setting, int32_t *port);

// Each backend's file makes its backend. No vendor header shows here.
std::unique_ptr<Backend> MakeAutoReader(const std::string &argument);
std::unique_ptr<Backend> MakePcscReader(const std::string &name_part);
#if defined(PREADCARD_WITH_LIBNFC)  // not in the Windows build
std::unique_ptr<Backend> MakeNfcReader(const std::string &connstring);
// The first device that libnfc finds other than a reader that it reaches
// through PC/SC (its acr122_pcsc driver), which the PC/SC backend asks.
std::unique_ptr<Backend> MakeNfcReaderBesidePcsc();
#endif
std::unique_ptr<Backend> MakeSimReader(const std::string &card_number_hex);

}  // namespace preadcard

#endif
