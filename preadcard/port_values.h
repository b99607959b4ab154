// The port values that GetReadCardPort writes. Success gives the reader in
// use: a PC/SC reader's 1-based list number, or kNfcDevice for a libnfc
// device. Every failure value is below 1.
#ifndef PREADCARD_PORT_VALUES_H
#define PREADCARD_PORT_VALUES_H

#include <cstdint>

namespace preadcard {

constexpr int32_t kNfcDevice = 101;  // a libnfc device answered

enum PortFailure : int32_t {
    kNoService = -1,         // the PC/SC service (pcscd) is not running
    kNoReader = -2,          // no reader is connected
    kNoMatchingReader = -3,  // PREADCARD_READER=pcsc:TEXT names no connected reader
    kPcscError = -4,         // any other PC/SC error
    kNoBackend = -5,         // PREADCARD_READER names no reader backend
    kNoNfcDevice = -6,       // libnfc finds no device
    kNfcDeviceFailed = -7,   // the libnfc device does not open or does not answer
    kNfcUnavailable = -8,    // libnfc itself could not start
};

}  // namespace preadcard

#endif
