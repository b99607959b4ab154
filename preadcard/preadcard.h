/* libpreadcard: the card reader library's C interface.
 *
 * Three functions open the reader's port, read the number of the card on
 * the reader and close the port. Every function returns a one-byte boolean:
 * 0 is failure, any other value is success. The header uses fixed-width
 * types only, so that a program and the library agree on every size.
 *
 * The reader is chosen by the environment variable PREADCARD_READER at each
 * open (see preadcard(7)); PREADCARD_DEBUG, also read at each open, writes
 * a line for each reader that a read asks and each failing call to the
 * reader stack on standard error, or PREADCARD_DEBUG_FILE into a file. */
#ifndef PREADCARD_H
#define PREADCARD_H

#include <stdint.h>

#if defined(_WIN32)
/* The Windows API's own calling convention, exported by plain name. */
#define PREADCARD_CALL __stdcall
#if defined(PREADCARD_BUILDING)
#define PREADCARD_API __declspec(dllexport)
#else
#define PREADCARD_API __declspec(dllimport)
#endif
#else
#define PREADCARD_CALL
#if defined(__GNUC__)
#define PREADCARD_API __attribute__((visibility("default")))
#else
#define PREADCARD_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Port values that GetReadCardPort writes. Success gives the reader in use:
 * a PC/SC reader's list number at the open (from
 * PREADCARD_PORT_FIRST_PCSC_READER), the
 * simulated reader's PREADCARD_PORT_SIM or a libnfc device's
 * PREADCARD_PORT_NFC_DEVICE. Every failure value is below 1.
 * The simulated reader shares 1 with the first PC/SC reader on purpose: it
 * stands in for a desk's one reader, and a program that shows the port
 * shows the same with either. The setting, not the port value, tells them
 * apart. */
enum {
    PREADCARD_PORT_FIRST_PCSC_READER = 1, /* the first PC/SC reader in pcscd's list */
    PREADCARD_PORT_SIM = 1,               /* the simulated reader */
    PREADCARD_PORT_NFC_DEVICE = 101,      /* a libnfc device answered */

    PREADCARD_NO_SERVICE = -1,         /* the PC/SC service (pcscd) is not running */
    PREADCARD_NO_READER = -2,          /* no reader is connected */
    PREADCARD_NO_MATCHING_READER = -3, /* PREADCARD_READER=pcsc:TEXT names no connected reader */
    PREADCARD_PCSC_ERROR = -4,         /* any other PC/SC error */
    PREADCARD_NO_BACKEND = -5,         /* PREADCARD_READER names no reader backend */
    PREADCARD_NO_NFC_DEVICE = -6,      /* libnfc finds no device */
    PREADCARD_NFC_DEVICE_FAILED = -7,  /* the libnfc device does not open or does not answer */
    PREADCARD_NFC_UNAVAILABLE = -8,    /* libnfc itself could not start */
    PREADCARD_SERVICE_REFUSED = -9     /* the PC/SC service refused this program (on Linux: polkit) */
};

/* Opens the reader's port. Writes the port value through `port`: on success
 * the reader in use, on failure a number that says why (above). Opening
 * again while open chooses the reader afresh. */
PREADCARD_API uint8_t PREADCARD_CALL GetReadCardPort(int32_t *port);

/* Reads the number of the card on the reader into `card_number` (0 when no
 * card lies on the reader): its four-byte UID, byte 0 least significant.
 * `extra` is a second output: the card's UID length in bytes. A card whose
 * UID is not four bytes long fails the read, with its length in `extra`.
 * A failed read writes 0 to `card_number`, never an earlier card's number. */
PREADCARD_API uint8_t PREADCARD_CALL ReadIdCard(uint32_t *card_number, uint32_t *extra);

/* Closes the reader's port. Fails when no port was open. */
PREADCARD_API uint8_t PREADCARD_CALL CloseReadCardPort(void);

#ifdef __cplusplus
}
#endif

#endif
