// The reader when the setting names none: PC/SC readers first; when PC/SC
// has no service or no reader, the first libnfc device (where the library is
// built with libnfc). The port value says which answered. Each open makes
// the whole choice again.
#include "backends.h"
#include "preadcard.h"

namespace preadcard {

namespace {

class AutoReader : public Backend {
  public:
    bool Open(int32_t *port) override {
        std::unique_ptr<Backend> pcsc = MakePcscReader("");
        if (pcsc->Open(port)) {
            active_ = std::move(pcsc);
            return true;
        }
#if defined(PREADCARD_WITH_LIBNFC)
        if (*port != PREADCARD_NO_SERVICE && *port != PREADCARD_NO_READER) {
            return false;  // PC/SC has readers but failed: say so
        }
        std::unique_ptr<Backend> nfc = MakeNfcReader("");
        int32_t nfc_port = PREADCARD_NO_NFC_DEVICE;
        if (nfc->Open(&nfc_port)) {
            active_ = std::move(nfc);
            *port = nfc_port;
            return true;
        }
        if (nfc_port != PREADCARD_NO_NFC_DEVICE) {
            *port = nfc_port;  // a libnfc device was found but failed
        }
        return false;  // otherwise PC/SC's reason, and no libnfc device either
#else
        return false;  // PC/SC's reason
#endif
    }

    bool Read(uint32_t *card_number, uint32_t *uid_length) override {
        return active_ && active_->Read(card_number, uid_length);
    }

    bool Close() override {
        if (!active_) {
            return false;
        }
        const bool closed = active_->Close();
        active_.reset();
        return closed;
    }

  private:
    std::unique_ptr<Backend> active_;  // the one that opened, while the port is open
};

}  // namespace

std::unique_ptr<Backend> MakeAutoReader(const std::string &) {
    return std::make_unique<AutoReader>();
}

}  // namespace preadcard
