// A reader backend: what the exported functions do once the setting
// has chosen how to reach a reader.
#ifndef PREADCARD_BACKEND_H
#define PREADCARD_BACKEND_H

#include <cstdint>

#include "read_info.h"

namespace preadcard {

class Backend {
  public:
    virtual ~Backend() = default;

    // Opens the port; called once for each backend made. Writes the port
    // value (see preadcard.h).
    virtual bool Open(int32_t *port) = 0;

    // Reads on the open port: writes what it found, the reader and the
    // backend included. The port is open (the caller sees to that).
    virtual void Read(ReadInfo *info) = 0;

    // Succeeds when a port was open; the port is closed afterwards.
    virtual bool Close() = 0;
};

}  // namespace preadcard

#endif
