// A reader backend: what the three exported functions do once the setting
// has chosen how to reach a reader.
#ifndef PREADCARD_BACKEND_H
#define PREADCARD_BACKEND_H

#include <cstdint>

namespace preadcard {

class Backend {
  public:
    virtual ~Backend() = default;

    // Opens the port; called once for each backend made. Writes the port
    // value (see preadcard.h).
    virtual bool Open(int32_t *port) = 0;

    // Fails when the port is not open. On success writes the card number
    // (0 for no card) and the card's UID length in bytes (0 for no card).
    virtual bool Read(uint32_t *card_number, uint32_t *uid_length) = 0;

    // Succeeds when a port was open; the port is closed afterwards.
    virtual bool Close() = 0;
};

}  // namespace preadcard

#endif
