#include "auto_reader.h"

#include "port_values.h"

namespace preadcard {

bool AutoReader::Open(int32_t *port) {
    if (active_ != nullptr) {
        // Open again while open: the reader in use, or why it failed.
        const bool opened = active_->Open(port);
        if (!opened) {
            active_ = nullptr;
        }
        return opened;
    }
    if (pcsc_.Open(port)) {
        active_ = &pcsc_;
        return true;
    }
    if (*port != kNoService && *port != kNoReader) {
        return false;  // PC/SC has readers but failed: say so
    }
    int32_t nfc_port = kNoNfcDevice;
    if (nfc_.Open(&nfc_port)) {
        active_ = &nfc_;
        *port = nfc_port;
        return true;
    }
    if (nfc_port != kNoNfcDevice) {
        *port = nfc_port;  // a libnfc device was found but failed
    }
    return false;  // otherwise PC/SC's reason, and no libnfc device either
}

bool AutoReader::Read(uint32_t *card_number, uint32_t *uid_length) {
    return active_ != nullptr && active_->Read(card_number, uid_length);
}

bool AutoReader::Close() {
    if (active_ == nullptr) {
        return false;
    }
    const bool closed = active_->Close();
    active_ = nullptr;
    return closed;
}

}  // namespace preadcard
