// Readers driven by libnfc: PN532 boards on a serial adapter, PN533 USB
// readers, an ACR122U without pcscd. The port is a libnfc context and one
// device, opened as an initiator; each read selects one ISO/IEC 14443 type A
// target once, takes its UID and deselects it, and the RF field stays off
// between reads.
#ifndef PREADCARD_NFC_READER_H
#define PREADCARD_NFC_READER_H

#include <nfc/nfc.h>

#include <cstdint>
#include <string>

#include "backend.h"

namespace preadcard {

class NfcReader : public Backend {
  public:
    // `connstring` names the libnfc device (e.g. "pn532_uart:/dev/ttyUSB0");
    // empty means the first device that libnfc finds.
    explicit NfcReader(std::string connstring) : connstring_(std::move(connstring)) {}
    ~NfcReader() override;

    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    // Opens device_connstring_ as an initiator that selects once and leaves
    // the field off. On failure nothing stays open.
    bool OpenDevice();
    void CloseDevice();
    // Logs a failing libnfc call and closes the device, which the next read
    // or open opens again: it may have been unplugged or lost its state.
    bool Fail(const char *call);
    bool SetField(bool on);

    std::string connstring_;
    nfc_connstring device_connstring_{};
    nfc_context *context_ = nullptr;
    nfc_device *device_ = nullptr;
};

}  // namespace preadcard

#endif
