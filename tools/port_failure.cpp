/*
 * Turns the port value of a failed open into a fixed English phrase through a single switch,
 * keeping no state.
 */
#include "tools/port_failure.h"

#include "preadcard/preadcard.h"

namespace zelvik {

// Each phrase is a string literal, so the pointer is never null, stays valid for the whole run and
// must not be freed.
const char *PortFailureWords(int32_t port) {
    switch (port) {
        case PREADCARD_NO_SERVICE:
            return "the PC/SC service (pcscd) is not running";
        case PREADCARD_NO_READER:
            return "no reader is connected";
        case PREADCARD_NO_MATCHING_READER:
            return "no connected reader's name contains the text of PREADCARD_READER=pcsc:TEXT";
        case PREADCARD_PCSC_ERROR:
            return "any other PC/SC error";
        case PREADCARD_NO_BACKEND:
            return "PREADCARD_READER names no reader backend";
        case PREADCARD_NO_NFC_DEVICE:
            return "libnfc finds no device";
        case PREADCARD_NFC_DEVICE_FAILED:
            return "the libnfc device does not open or does not answer";
        case PREADCARD_NFC_UNAVAILABLE:
            return "libnfc itself could not start";
        case PREADCARD_SERVICE_REFUSED:
            return "the PC/SC service refused this program: see polkit";
        // Success values such as PREADCARD_PORT_NFC_DEVICE land here too, so the caller must
        // already know that the open failed.
        default:
            return "an unknown failure";
    }
}

}  // namespace zelvik
