/* libpreadcard: the card reader library's C interface.
 *
 * Three functions open the reader's port, read the number of the card on
 * the reader and close the port; a fourth reads as the second does and
 * tells more: which reader, which UID and why a card made no number. These
 * four share one port per process, and stay for the programs written for
 * them.
 *
 * New code takes handles instead (PreadcardOpen and the rest, below): each
 * handle is opened on a setting of its own, and handles are independent of
 * each other and of the port, so that two threads may each read on their
 * own handle at once, wait for a change rather than poll, and list the
 * readers. A handle is checked at every call, as pcsc-lite checks its
 * contexts: one that was closed (or never opened) fails cleanly.
 *
 * Every function but the three that return words returns a one-byte
 * boolean: 0 is failure, any other value is success. The header uses
 * fixed-width types only, so that a program and the library agree on every
 * size.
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

/* The version of this header, for code that must build against older
 * ones; PreadcardVersion gives the library's at run time. */
#define PREADCARD_VERSION_MAJOR 1
#define PREADCARD_VERSION_MINOR 2
#define PREADCARD_VERSION_PATCH 0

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
    PREADCARD_SERVICE_REFUSED = -9 /* the PC/SC service refused this program (on Linux: polkit) */
};

/* Opens the reader's port. Writes the port value through `port`: on success
 * the reader in use, on failure a number that says why (above). Opening
 * again while open chooses the reader afresh. */
PREADCARD_API uint8_t PREADCARD_CALL GetReadCardPort(int32_t *port);

/* Reads the number of the card on the reader into `card_number`: its
 * four-byte UID, byte 0 least significant. No card on the reader is
 * success: it returns 1 with `card_number` 0 (and `extra` 0).
 * `extra` is the card's UID length in bytes, 0 when no UID came (no card,
 * no port open). A card whose UID is not four bytes long fails the read,
 * with its length in `extra`.
 * A failed read writes 0 to `card_number`, never an earlier card's number. */
PREADCARD_API uint8_t PREADCARD_CALL ReadIdCard(uint32_t *card_number, uint32_t *extra);

/* Closes the reader's port. Fails when no port was open. */
PREADCARD_API uint8_t PREADCARD_CALL CloseReadCardPort(void);

/* What a read came to (PreadcardCardInfo's outcome). */
enum {
    PREADCARD_OUTCOME_NUMBER = 0,  /* a card number: card_number holds it */
    PREADCARD_OUTCOME_NO_CARD = 1, /* no card lies on the reader */
    PREADCARD_OUTCOME_REFUSED = 2, /* a card answered but makes no number: see reason */
    PREADCARD_OUTCOME_FAILED = 3   /* the read failed: see reason */
};

/* Why (PreadcardCardInfo's reason): 0 for a number or no card. */
enum {
    PREADCARD_REASON_NONE = 0,
    PREADCARD_REASON_UID_7_BYTES = 1,     /* refused: a UID of 7 bytes (double size) */
    PREADCARD_REASON_UID_10_BYTES = 2,    /* refused: a UID of 10 bytes (triple size) */
    PREADCARD_REASON_UID_LENGTH = 3,      /* refused: a UID of another length */
    PREADCARD_REASON_RANDOM_ID = 4,       /* refused: a random ID (first byte 08), new each tap */
    PREADCARD_REASON_ALL_ZERO_UID = 5,    /* refused: the UID 00 00 00 00 */
    PREADCARD_REASON_STATUS_WORD = 6,     /* refused: the card answered status_word, not 90 00 */
    PREADCARD_REASON_NO_ANSWER = 7,       /* failed: no answer from the card (lifted while read) */
    PREADCARD_REASON_CARD_HELD = 8,       /* failed: another program holds the card */
    PREADCARD_REASON_READER_GONE = 9,     /* failed: the reader is gone (unplugged) */
    PREADCARD_REASON_SERVICE_GONE = 10,   /* failed: the PC/SC service is gone */
    PREADCARD_REASON_PORT_NOT_OPEN = 11,  /* failed: no port is open */
    PREADCARD_REASON_READER_ERROR = 12,   /* failed: any other error of the reader or its driver */
    PREADCARD_REASON_SERVICE_REFUSED = 13 /* failed: the PC/SC service refused this program the
                                           * card (on Linux: polkit's access_card) */
};

/* Which backend answered (PreadcardCardInfo's backend). */
enum {
    PREADCARD_BACKEND_NONE = 0, /* no port is open */
    PREADCARD_BACKEND_PCSC = 1,
    PREADCARD_BACKEND_NFC = 2,
    PREADCARD_BACKEND_SIM = 3
};

/* What ReadIdCardInfo writes. Every member has a fixed size and offset (no
 * padding), the same for every compiler and language: 296 bytes. */
typedef struct PreadcardCardInfo {
    uint32_t size;        /* set by the caller to sizeof(PreadcardCardInfo); the
                           * library writes back how many bytes it filled */
    int32_t outcome;      /* PREADCARD_OUTCOME_... */
    int32_t reason;       /* PREADCARD_REASON_... */
    uint32_t status_word; /* the card's status word (6A 81 is 0x6A81) when reason
                           * is PREADCARD_REASON_STATUS_WORD, else 0 */
    uint32_t card_number; /* as ReadIdCard writes it: 0 unless outcome is a number */
    uint32_t uid_length;  /* the UID's length in bytes, 0 when none came (what
                           * ReadIdCard writes to `extra`) */
    uint8_t uid[10];      /* its first bytes (up to 10), byte 0 first; the rest 0 */
    uint8_t reserved[2];  /* 0 */
    int32_t backend;      /* PREADCARD_BACKEND_... */
    char reader[256];     /* the reader, UTF-8, NUL-terminated (cut at a character
                           * boundary): a PC/SC reader's name, a libnfc device's
                           * name and connection string, "simulated reader" */
} PreadcardCardInfo;

/* The size of the first form of PreadcardCardInfo, the least that
 * ReadIdCardInfo takes. */
#define PREADCARD_CARD_INFO_SIZE_1 296u
/* The most that ReadIdCardInfo takes: a size beyond it is a size member
 * that was never set, not a newer form of the struct. */
#define PREADCARD_CARD_INFO_SIZE_MAX 4096u

/* Reads on the open port as ReadIdCard does, with the same result and the
 * same card number, and fills `info`, whose size member the caller sets
 * first. A size below PREADCARD_CARD_INFO_SIZE_1 or above
 * PREADCARD_CARD_INFO_SIZE_MAX (or a null `info`) fails and writes nothing;
 * bytes beyond what this library knows are set to 0. */
PREADCARD_API uint8_t PREADCARD_CALL ReadIdCardInfo(PreadcardCardInfo *info);

/* ---- Readers side by side ---- */

/* An open reader: what PreadcardOpen gives and PreadcardClose takes back.
 * A handle may be used from any thread, by one call at a time (calls on one
 * handle wait for each other; calls on different handles never do). */
typedef struct PreadcardReader PreadcardReader;

/* Opens the readers that `setting` covers, as PREADCARD_READER would name
 * them ("" the default: every PC/SC reader and the libnfc device beside
 * them; "pcsc:Virtual PCD 00 01", "nfc:pn532_uart:/dev/ttyUSB0",
 * "sim:A1B2C3D4"); NULL takes PREADCARD_READER's setting, as
 * GetReadCardPort does. Writes the handle through `reader` (NULL on
 * failure) and the port value through `port` as GetReadCardPort does. */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardOpen(const char *setting, PreadcardReader **reader,
                                                   int32_t *port);

/* Reads as ReadIdCardInfo does, on the handle: `which` NULL asks every
 * reader that the handle covers (the first number wins); otherwise the one
 * reader whose setting (PreadcardReaderEntry's) it is. `info`'s size member
 * is set first, as for ReadIdCardInfo. */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardRead(PreadcardReader *reader, const char *which,
                                                   PreadcardCardInfo *info);

/* Waits up to `timeout_ms` milliseconds for a change on the handle's
 * readers since it last listed them or waited (a handle never listed
 * takes its readers' states itself, at the first wait): a card laid down
 * or lifted, a reader plugged in or unplugged, the PC/SC service gone or
 * back. Returns 1 at once when something changed (list and read again),
 * 0 when nothing did within the timeout, when PreadcardCancel ended it,
 * or for a handle that is not open. A timeout of 0xFFFFFFFF waits with no
 * end (INFINITE on Windows). A libnfc device tells no changes: a handle
 * that covers one returns 1 after at most PREADCARD_POLL_MS, and the
 * caller looks again. Where the readers cannot be listed (the service
 * away), it returns 1 after at most PREADCARD_POLL_MS, never at once. */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardWait(PreadcardReader *reader, uint32_t timeout_ms);

/* Ends a PreadcardWait on the handle at once, from another thread (PC/SC:
 * SCardCancel); where no wait runs, the next one on the handle returns at
 * once. Never waits for the handle's lock. Fails for a handle that is not
 * open. */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardCancel(PreadcardReader *reader);

/* How often a handle that covers a libnfc device looks, in milliseconds. */
#define PREADCARD_POLL_MS 150u

/* Closes the handle. A wait in flight on it ends at once, and other calls
 * in flight on it end first; any call on it afterwards fails (reason
 * PREADCARD_REASON_PORT_NOT_OPEN where it writes one). Fails for a handle
 * that is not open. */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardClose(PreadcardReader *reader);

/* A reader's state (PreadcardReaderEntry's state). */
enum {
    PREADCARD_STATE_UNKNOWN = 0,     /* not told */
    PREADCARD_STATE_EMPTY = 1,       /* no card */
    PREADCARD_STATE_CARD = 2,        /* a card lies on it (perhaps not one of ours) */
    PREADCARD_STATE_CARD_HELD = 3,   /* a card that another program holds for itself */
    PREADCARD_STATE_UNAVAILABLE = 4, /* the reader cannot tell (stuck, or being set up) */
    PREADCARD_STATE_GONE = 5         /* unplugged since it was listed */
};

/* One reader that a handle covers. Fixed sizes and offsets, no padding:
 * 1040 bytes. */
typedef struct PreadcardReaderEntry {
    uint32_t size;     /* how many bytes the library filled */
    int32_t backend;   /* PREADCARD_BACKEND_... */
    int32_t state;     /* PREADCARD_STATE_... */
    int32_t port;      /* the port value that this reader alone gives: a PC/SC
                        * reader's number in the service's whole list, the
                        * libnfc device's PREADCARD_PORT_NFC_DEVICE, the
                        * simulated reader's PREADCARD_PORT_SIM */
    char setting[512]; /* UTF-8: the setting that opens this reader alone, and
                        * PreadcardRead's `which` for it */
    char name[512];    /* UTF-8: its name, as PreadcardCardInfo's reader */
} PreadcardReaderEntry;

#define PREADCARD_READER_ENTRY_SIZE_1 1040u
#define PREADCARD_READER_ENTRY_SIZE_MAX 4096u

/* Lists the readers that the handle covers, in order, into `entries`: an
 * array of `*count` entries of `entry_size` bytes each (from
 * PREADCARD_READER_ENTRY_SIZE_1 to PREADCARD_READER_ENTRY_SIZE_MAX, and a
 * multiple of 4, so that every entry's members stay aligned; bytes beyond
 * what this library knows are set to 0). Any other size fails with reason
 * PREADCARD_REASON_READER_ERROR, a handle that is not open with
 * PREADCARD_REASON_PORT_NOT_OPEN. Writes the number of
 * readers through `count`; with too few entries (or `entries` NULL, to ask
 * the number) it writes none and fails with reason 0. Writes through
 * `reason` PREADCARD_REASON_NONE, or why the list could not be made
 * (PREADCARD_REASON_SERVICE_GONE while the PC/SC service is away). */
PREADCARD_API uint8_t PREADCARD_CALL PreadcardListReaders(PreadcardReader *reader,
                                                          PreadcardReaderEntry *entries,
                                                          uint32_t entry_size, uint32_t *count,
                                                          int32_t *reason);

/* ---- Words ---- */

/* What a reason (PREADCARD_REASON_...) means, in English: static UTF-8
 * text, never NULL, also for a code this library does not know. */
PREADCARD_API const char *PREADCARD_CALL PreadcardReasonText(int32_t reason);

/* What a port value means (a reader in use, or why the open failed). */
PREADCARD_API const char *PREADCARD_CALL PreadcardPortText(int32_t port);

/* The library's version, "MAJOR.MINOR.PATCH". */
PREADCARD_API const char *PREADCARD_CALL PreadcardVersion(void);

#ifdef __cplusplus
}
#endif

#endif
