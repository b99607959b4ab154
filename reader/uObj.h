// The card reader library's C interface: the three functions that the tool
// calls and that libpreadcard.so.1 exports. Both sides compile against this
// header, so it uses fixed-width types only.
//
// Every function returns a one-byte boolean: 0 is failure, any other value
// is success.
#ifndef ZELVIK_READER_UOBJ_H
#define ZELVIK_READER_UOBJ_H

#include <stdint.h>

#if defined(__GNUC__)
#define PREADCARD_API __attribute__((visibility("default")))
#else
#define PREADCARD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Opens the reader's port. Writes the port value through `port`: on success
// the number of the reader in use, on failure a number that says why.
PREADCARD_API uint8_t GetReadCardPort(int32_t *port);

// Reads the number of the card on the reader into `card_number` (0 when no
// card lies on the reader). `extra` is a second output that the library may
// write (libpreadcard writes the card's UID length in bytes there).
PREADCARD_API uint8_t ReadIdCard(uint32_t *card_number, uint32_t *extra);

// Closes the reader's port.
PREADCARD_API uint8_t CloseReadCardPort(void);

#ifdef __cplusplus
}
#endif

#endif
