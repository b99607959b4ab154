// The library's words: what each reason and each port value means, and its
// version. Static English text, as the man pages have it; every program and
// document takes them from here.
#include "preadcard.h"

extern "C" {

// Returns string literals, so the caller must neither free nor change them. A value without a case
// still gets a text, never null.
const char *PREADCARD_CALL PreadcardReasonText(int32_t reason) {
    switch (reason) {
        case PREADCARD_REASON_NONE:
            return "no reason: a number, or no card";
        case PREADCARD_REASON_UID_7_BYTES:
            return "a UID of 7 bytes (double size), not 4";
        case PREADCARD_REASON_UID_10_BYTES:
            return "a UID of 10 bytes (triple size), not 4";
        // The general wording for a wrong length; 7 and 10 bytes have reasons of their own above.
        case PREADCARD_REASON_UID_LENGTH:
            return "a UID that is not 4 bytes long";
        // The same words as UidProblem gives for kRandom in the debug lines; changing one alone
        // makes the two differ.
        case PREADCARD_REASON_RANDOM_ID:
            return "a random ID (first byte 08), new at every tap";
        case PREADCARD_REASON_ALL_ZERO_UID:
            return "the UID 00 00 00 00";
        case PREADCARD_REASON_STATUS_WORD:
            return "the card answered a status word other than 90 00";
        case PREADCARD_REASON_NO_ANSWER:
            return "no answer from the card (lifted while it was read?)";
        case PREADCARD_REASON_CARD_HELD:
            return "another program holds the card";
        case PREADCARD_REASON_READER_GONE:
            return "the reader is gone";
        case PREADCARD_REASON_SERVICE_GONE:
            return "the PC/SC service is gone";
        case PREADCARD_REASON_PORT_NOT_OPEN:
            return "no port is open";
        case PREADCARD_REASON_READER_ERROR:
            return "an error of the reader or its driver";
        case PREADCARD_REASON_SERVICE_REFUSED:
            return "the PC/SC service refused this program the card: see polkit";
        // Also answers a caller whose newer header has reasons that this build does not list.
        default:
            return "a reason unknown to this library";
    }
}

// Takes the value that opening a port gives. The fixed codes have a case each, while the reader
// numbers form a range, which the default branch tests.
const char *PREADCARD_CALL PreadcardPortText(int32_t port) {
    switch (port) {
        case PREADCARD_NO_SERVICE:
            return "the PC/SC service is not running";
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
            return "the PC/SC service refused this program";
        case PREADCARD_PORT_NFC_DEVICE:
            return "a libnfc device answered";
        default:
            // The upper bound is exclusive because PREADCARD_PORT_NFC_DEVICE has its own case
            // above. Values outside the range fall through to the unknown text.
            if (port >= PREADCARD_PORT_FIRST_PCSC_READER && port < PREADCARD_PORT_NFC_DEVICE) {
                return "a PC/SC reader by its number in the list (or the simulated reader)";
            }
            return "a port value unknown to this library";
    }
}

// The macro is expanded when the library is compiled, so this tells the version of the library in
// use, even if the caller was built with another header.
const char *PREADCARD_CALL PreadcardVersion(void) {
    return PREADCARD_VERSION;
}

}  // extern "C"
