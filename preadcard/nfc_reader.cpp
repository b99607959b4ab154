// Readers driven by libnfc: PN532 boards on a serial adapter, PN533 USB
// readers, an ACR122U without pcscd. The port is a libnfc context and one
// device, opened as an initiator; each read selects one ISO/IEC 14443 type A
// target once, takes its UID and deselects it, and the RF field stays off
// between reads.
#include <nfc/nfc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>  // std::lock_guard
#include <string>
#include <vector>

#include "backends.h"
#include "debug_log.h"
#include "library_lock.h"
#include "preadcard.h"
#include "uid.h"

namespace preadcard {

namespace {

constexpr nfc_modulation kIso14443a = {NMT_ISO14443A, NBR_106};

// libnfc writes its own log lines to standard error ("Unable to find USB
// busses" on every machine without USB buses), which would land in a host
// program's or a script's output. libnfc reads LIBNFC_LOG_LEVEL at each
// line (and nfc_init writes it back), so 0 there keeps it quiet. It is set
// once, as the library loads, before any thread of ours runs and only where
// the host left it unset and does not ask for debugging (PREADCARD_DEBUG
// or PREADCARD_DEBUG_FILE): after that the library never touches the
// environment, which another thread of the host may be reading or writing.
bool QuietLibnfcOnce() {
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    if (std::getenv("LIBNFC_LOG_LEVEL") != nullptr || set("PREADCARD_DEBUG") ||
        set("PREADCARD_DEBUG_FILE")) {
        return false;
    }
    return setenv("LIBNFC_LOG_LEVEL", "0", 0) == 0;
}

[[maybe_unused]] const bool g_libnfc_quiet = QuietLibnfcOnce();

// Every libnfc call of the process, one at a time. Two handles, or the port
// and a handle, may each open the same device (libnfc does not claim a
// serial port, nor a USB device that another context holds open): each
// open, read and close then goes whole, select to deselect, before the
// next begins, so that two never talk to one device at once. Devices that
// differ wait for each other too; a read takes milliseconds.
LibraryLock &DeviceLock() {
    static LibraryLock &lock = *new LibraryLock;  // never destroyed: handles may outlive statics
    return lock;
}

class NfcReader : public Backend {
  public:
    // `connstring` names the libnfc device (e.g. "pn532_uart:/dev/ttyUSB0");
    // empty means the first device that libnfc finds, and with
    // `beside_pcsc` the first that it does not reach through PC/SC.
    NfcReader(std::string connstring, bool beside_pcsc)
        : connstring_(std::move(connstring)), beside_pcsc_(beside_pcsc) {}
    ~NfcReader() override;

    bool Open(int32_t *port) override;
    void Read(ReadInfo *info) override;
    bool Close() override;
    bool List(std::vector<ReaderEntry> *entries, int32_t *reason) override;
    bool ReadOne(const std::string &setting, ReadInfo *info) override;
    bool Wait(uint32_t timeout_ms) override;
    void Cancel() override;

  private:
    // Open, Read and Close under DeviceLock().
    bool OpenLocked(int32_t *port);
    void ReadLocked(ReadInfo *info);
    bool CloseLocked();
    std::string Setting() const { return std::string("nfc:") + device_connstring_; }
    // Opens device_connstring_ as an initiator that selects once and leaves
    // the field off. On failure nothing stays open.
    bool OpenDevice();
    void CloseDevice();
    // Logs a failing libnfc call and closes the device, which the next read
    // or open opens again: it may have been unplugged or lost its state.
    bool Fail(const char *call);
    bool SetField(bool on);

    // Writes the connection string of libnfc's first device (not reached
    // through PC/SC where asked); false when there is none.
    bool FindDevice();

    std::string connstring_;
    bool beside_pcsc_ = false;
    nfc_connstring device_connstring_{};
    nfc_context *context_ = nullptr;
    nfc_device *device_ = nullptr;
    Pause pause_;  // the wait's, which Cancel ends
};

}  // namespace

NfcReader::~NfcReader() {
    Close();
}

bool NfcReader::OpenLocked(int32_t *port) {
    nfc_init(&context_);
    if (context_ == nullptr) {
        DebugPrint("nfc_init failed");
        *port = PREADCARD_NFC_UNAVAILABLE;
        return false;
    }
    if (connstring_.empty()) {
        // libnfc's own choice: LIBNFC_DEVICE, its configuration, then its
        // USB scan. Its serial scan only where the user allowed it there.
        if (!FindDevice()) {
            CloseLocked();
            *port = PREADCARD_NO_NFC_DEVICE;
            return false;
        }
    } else if (std::snprintf(device_connstring_, sizeof(device_connstring_), "%s",
                             connstring_.c_str()) >= static_cast<int>(sizeof(nfc_connstring))) {
        CloseLocked();
        *port = PREADCARD_NFC_DEVICE_FAILED;
        return false;
    }
    if (!OpenDevice()) {
        CloseLocked();
        *port = PREADCARD_NFC_DEVICE_FAILED;
        return false;
    }
    *port = PREADCARD_PORT_NFC_DEVICE;
    return true;
}

bool NfcReader::FindDevice() {
    constexpr size_t kMaxDevices = 8;
    nfc_connstring found[kMaxDevices];
    const size_t count = nfc_list_devices(context_, found, beside_pcsc_ ? kMaxDevices : 1);
    for (size_t i = 0; i < count; ++i) {
        static const char kThroughPcsc[] = "acr122_pcsc";
        if (beside_pcsc_ && std::strncmp(found[i], kThroughPcsc, sizeof(kThroughPcsc) - 1) == 0) {
            DebugPrint("libnfc device \"%s\": asked through PC/SC", found[i]);
            continue;
        }
        std::memcpy(device_connstring_, found[i], sizeof(nfc_connstring));
        return true;
    }
    return false;
}

bool NfcReader::OpenDevice() {
    device_ = nfc_open(context_, device_connstring_);
    if (device_ == nullptr) {
        DebugPrint("nfc_open %s: failed", device_connstring_);
        return false;
    }
    if (nfc_initiator_init(device_) < 0) {
        return Fail("nfc_initiator_init");
    }
    // One select per read: the device tries a few times, then reports that
    // nothing answered, instead of polling until a card comes.
    if (nfc_device_set_property_bool(device_, NP_INFINITE_SELECT, false) < 0) {
        return Fail("nfc_device_set_property_bool(NP_INFINITE_SELECT)");
    }
    return SetField(false);
}

void NfcReader::CloseDevice() {
    if (device_ != nullptr) {
        nfc_close(device_);
        device_ = nullptr;
    }
}

bool NfcReader::Fail(const char *call) {
    DebugPrint("%s: %s", call, nfc_strerror(device_));
    CloseDevice();
    return false;
}

bool NfcReader::SetField(bool on) {
    if (nfc_device_set_property_bool(device_, NP_ACTIVATE_FIELD, on) < 0) {
        return Fail(on ? "nfc_device_set_property_bool(NP_ACTIVATE_FIELD, true)"
                       : "nfc_device_set_property_bool(NP_ACTIVATE_FIELD, false)");
    }
    return true;
}

void NfcReader::ReadLocked(ReadInfo *info) {
    info->backend = PREADCARD_BACKEND_NFC;
    // The device's name once it opened, and always its connection string.
    const std::string reader = device_ != nullptr ? std::string(nfc_device_get_name(device_)) +
                                                        " (" + device_connstring_ + ")"
                                                  : std::string(device_connstring_);
    if (context_ == nullptr) {
        info->Failed(reader, PREADCARD_REASON_PORT_NOT_OPEN);
        return;
    }
    if (device_ == nullptr && !OpenDevice()) {
        info->Failed(reader, PREADCARD_REASON_READER_GONE);  // still gone, or still not answering
        return;
    }
    const std::string name =
        std::string(nfc_device_get_name(device_)) + " (" + device_connstring_ + ")";
    if (!SetField(true)) {
        info->Failed(name, PREADCARD_REASON_READER_ERROR);
        return;
    }
    nfc_target target;
    const int found = nfc_initiator_select_passive_target(device_, kIso14443a, nullptr, 0, &target);
    if (found < 0) {
        Fail("nfc_initiator_select_passive_target");
        info->Failed(name, PREADCARD_REASON_READER_ERROR);
        return;
    }
    if (found == 0) {
        DebugPrint("libnfc device \"%s\": no card", device_connstring_);
        if (SetField(false)) {
            info->NoCard(name);
        } else {
            info->Failed(name, PREADCARD_REASON_READER_ERROR);
        }
        return;
    }
    if (nfc_initiator_deselect_target(device_) < 0) {
        Fail("nfc_initiator_deselect_target");
        info->Failed(name, PREADCARD_REASON_READER_ERROR);
        return;
    }
    if (!SetField(false)) {
        info->Failed(name, PREADCARD_REASON_READER_ERROR);
        return;
    }
    const nfc_iso14443a_info &card = target.nti.nai;
    // libnfc packs the struct: its size_t is copied out, never bound to a
    // reference at a misaligned address.
    const size_t reported_length = card.szUidLen;
    const size_t length = std::min(reported_length, sizeof(card.abtUid));
    uint32_t number = 0;
    uint32_t uid_length = 0;
    const UidVerdict verdict = CardNumberFromUid(card.abtUid, length, &number, &uid_length);
    const bool read = verdict == UidVerdict::kNumber;
    DebugPrint("libnfc device \"%s\": contactless card, a UID of %lu bytes%s%s%s",
               device_connstring_, static_cast<unsigned long>(length), read ? "" : ", ",
               UidProblem(verdict), read ? ": read" : ": passed over");
    info->Uid(name, card.abtUid, length, verdict, number);
}

bool NfcReader::CloseLocked() {
    const bool was_open = context_ != nullptr;
    CloseDevice();
    if (context_ != nullptr) {
        nfc_exit(context_);
        context_ = nullptr;
    }
    return was_open;
}

// A device tells its card only to a select: the list selects once.
bool NfcReader::List(std::vector<ReaderEntry> *entries, int32_t *) {
    ReadInfo read;
    Read(&read);  // under the lock, as every call to libnfc
    int32_t state = PREADCARD_STATE_CARD;
    if (read.outcome == PREADCARD_OUTCOME_NO_CARD) {
        state = PREADCARD_STATE_EMPTY;
    } else if (read.outcome == PREADCARD_OUTCOME_FAILED) {
        state = read.reason == PREADCARD_REASON_READER_GONE ? PREADCARD_STATE_GONE
                                                            : PREADCARD_STATE_UNAVAILABLE;
    }
    entries->push_back(
        {Setting(), read.reader, PREADCARD_BACKEND_NFC, state, PREADCARD_PORT_NFC_DEVICE});
    return true;
}

bool NfcReader::ReadOne(const std::string &setting, ReadInfo *info) {
    if (setting != Setting()) {
        return false;
    }
    Read(info);
    return true;
}

bool NfcReader::Open(int32_t *port) {
    std::lock_guard<LibraryLock> hold(DeviceLock());
    return OpenLocked(port);
}

void NfcReader::Read(ReadInfo *info) {
    std::lock_guard<LibraryLock> hold(DeviceLock());
    ReadLocked(info);
}

bool NfcReader::Close() {
    std::lock_guard<LibraryLock> hold(DeviceLock());
    return CloseLocked();
}

// libnfc tells no change without a select: the caller looks again after
// the poll's interval. No libnfc command runs meanwhile: Cancel ends the
// pause.
bool NfcReader::Wait(uint32_t timeout_ms) {
    return pause_.Sleep(std::min<uint32_t>(timeout_ms, PREADCARD_POLL_MS));
}

void NfcReader::Cancel() {
    pause_.Cancel();
}

std::unique_ptr<Backend> MakeNfcReader(const std::string &connstring) {
    return std::make_unique<NfcReader>(connstring, false);
}

std::unique_ptr<Backend> MakeNfcReaderBesidePcsc() {
    return std::make_unique<NfcReader>("", true);
}

}  // namespace preadcard
