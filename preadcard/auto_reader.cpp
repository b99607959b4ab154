// The reader when the setting names none: every PC/SC reader, then the first
// libnfc device that PC/SC does not already serve (where the library is
// built with libnfc). The open succeeds when either has one; the port value
// is PC/SC's when PC/SC has a reader, libnfc's otherwise. Each open makes
// the whole choice again.
#include <algorithm>

#include "backends.h"
#include "preadcard.h"

namespace preadcard {

namespace {

class AutoReader : public Backend {
  public:
    bool Open(int32_t *port) override {
        std::unique_ptr<Backend> pcsc = MakePcscReader("");
        int32_t pcsc_port = PREADCARD_PCSC_ERROR;
        if (pcsc->Open(&pcsc_port)) {
            pcsc_ = std::move(pcsc);
        }
#if defined(PREADCARD_WITH_LIBNFC)
        std::unique_ptr<Backend> nfc = MakeNfcReaderBesidePcsc();
        int32_t nfc_port = PREADCARD_NO_NFC_DEVICE;
        if (nfc->Open(&nfc_port)) {
            nfc_ = std::move(nfc);
        }
        if (pcsc_ || nfc_) {
            *port = pcsc_ ? pcsc_port : nfc_port;
            return true;
        }
        // Neither: PC/SC's reason where it has readers or a libnfc device is
        // not there; the device's where one was found but failed.
        const bool pcsc_absent =
            pcsc_port == PREADCARD_NO_SERVICE || pcsc_port == PREADCARD_NO_READER;
        *port = pcsc_absent && nfc_port != PREADCARD_NO_NFC_DEVICE ? nfc_port : pcsc_port;
        return false;
#else
        *port = pcsc_port;
        return static_cast<bool>(pcsc_);
#endif
    }

    // The first number wins; a failure of either fails the read only when
    // neither gives one (the first failure tells why).
    void Read(ReadInfo *info) override {
        bool failed = false;
        bool asked = false;
        ReadInfo first_failure;
        for (Backend *backend : {pcsc_.get(), nfc_.get()}) {
            if (backend == nullptr) {
                continue;
            }
            ReadInfo read;
            backend->Read(&read);
            if (!read.Succeeded()) {
                if (!failed) {
                    first_failure = read;
                }
                failed = true;
            } else if (read.outcome == PREADCARD_OUTCOME_NUMBER) {
                *info = read;
                return;
            } else if (!asked) {
                *info = read;  // no card: the first reader asked
            }
            asked = true;
        }
        if (failed) {
            *info = first_failure;
        }
    }

    bool Close() override {
        const bool was_open = pcsc_ || nfc_;
        for (std::unique_ptr<Backend> *backend : {&pcsc_, &nfc_}) {
            if (*backend) {
                (*backend)->Close();
                backend->reset();
            }
        }
        return was_open;
    }

    // PC/SC's readers, then the libnfc device's; PC/SC's failure fails the
    // list.
    bool List(std::vector<ReaderEntry> *entries, int32_t *reason) override {
        bool listed = true;
        for (Backend *backend : {pcsc_.get(), nfc_.get()}) {
            if (backend != nullptr && !backend->List(entries, reason)) {
                listed = false;
            }
        }
        return listed;
    }

    bool ReadOne(const std::string &setting, ReadInfo *info) override {
        for (Backend *backend : {pcsc_.get(), nfc_.get()}) {
            if (backend != nullptr && backend->ReadOne(setting, info)) {
                return true;
            }
        }
        return false;
    }

    // PC/SC's wait, cut to the libnfc device's poll where there is one.
    bool Wait(uint32_t timeout_ms) override {
        if (!nfc_) {
            return pcsc_ ? pcsc_->Wait(timeout_ms) : false;
        }
        if (!pcsc_) {
            return nfc_->Wait(timeout_ms);
        }
        return pcsc_->Wait(std::min<uint32_t>(timeout_ms, PREADCARD_POLL_MS)) ||
               !cancelled_.Cancelled();
    }

    void Cancel() override {
        cancelled_.Cancel();
        for (Backend *backend : {pcsc_.get(), nfc_.get()}) {
            if (backend != nullptr) {
                backend->Cancel();
            }
        }
    }

  private:
    // Those that opened, while the port is open.
    std::unique_ptr<Backend> pcsc_;
    std::unique_ptr<Backend> nfc_;
    Pause cancelled_;  // tells the PC/SC wait that Cancel ended from one that timed out
};

}  // namespace

std::unique_ptr<Backend> MakeAutoReader(const std::string &) {
    return std::make_unique<AutoReader>();
}

}  // namespace preadcard
