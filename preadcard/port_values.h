// The port values that GetReadCardPort writes. Success gives the 1-based
// number of the reader in use; every failure value is below 1.
#ifndef PREADCARD_PORT_VALUES_H
#define PREADCARD_PORT_VALUES_H

#include <cstdint>

namespace preadcard {

enum PortFailure : int32_t {
    kNoService = -1,         // the PC/SC service (pcscd) is not running
    kNoReader = -2,          // no reader is connected
    kNoMatchingReader = -3,  // PREADCARD_READER=pcsc:TEXT names no connected reader
    kPcscError = -4,         // any other PC/SC error
    kNoBackend = -5,         // PREADCARD_READER names no reader backend
};

}  // namespace preadcard

#endif
