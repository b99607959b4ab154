// The reader when the setting names none: PC/SC readers first; when PC/SC
// has no service or no reader, the first libnfc device. The port value says
// which answered (see port_values.h).
#ifndef PREADCARD_AUTO_READER_H
#define PREADCARD_AUTO_READER_H

#include "backend.h"
#include "nfc_reader.h"
#include "pcsc_reader.h"

namespace preadcard {

class AutoReader : public Backend {
  public:
    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    PcscReader pcsc_{""};
    NfcReader nfc_{""};
    Backend *active_ = nullptr;  // the one that opened, while the port is open
};

}  // namespace preadcard

#endif
