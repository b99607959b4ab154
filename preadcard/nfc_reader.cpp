#include "nfc_reader.h"

#include <cstdio>

#include "debug_log.h"
#include "port_values.h"
#include "uid.h"

namespace preadcard {

namespace {

constexpr nfc_modulation kIso14443a = {NMT_ISO14443A, NBR_106};

}  // namespace

NfcReader::~NfcReader() {
    Close();
}

bool NfcReader::Open(int32_t *port) {
    if (context_ == nullptr) {
        nfc_init(&context_);
        if (context_ == nullptr) {
            DebugPrint("nfc_init failed");
            *port = kNfcUnavailable;
            return false;
        }
        if (connstring_.empty()) {
            // libnfc's own choice: LIBNFC_DEVICE, its configuration, then its
            // USB scan. Its serial scan only where the user allowed it there.
            if (nfc_list_devices(context_, &device_connstring_, 1) == 0) {
                Close();
                *port = kNoNfcDevice;
                return false;
            }
        } else if (std::snprintf(device_connstring_, sizeof(device_connstring_), "%s",
                                 connstring_.c_str()) >= static_cast<int>(sizeof(nfc_connstring))) {
            Close();
            *port = kNfcDeviceFailed;
            return false;
        }
    }
    // Opening again while open opens the device afresh: it may have been
    // unplugged and plugged in again, or lost its settings.
    CloseDevice();
    if (!OpenDevice()) {
        Close();
        *port = kNfcDeviceFailed;
        return false;
    }
    *port = kNfcDevice;
    return true;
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

bool NfcReader::Read(uint32_t *card_number, uint32_t *uid_length) {
    if (context_ == nullptr) {
        return false;  // the port is not open
    }
    if (device_ == nullptr && !OpenDevice()) {
        return false;  // still gone, or still not answering
    }
    if (!SetField(true)) {
        return false;
    }
    nfc_target target;
    const int found = nfc_initiator_select_passive_target(device_, kIso14443a, nullptr, 0, &target);
    if (found < 0) {
        return Fail("nfc_initiator_select_passive_target");
    }
    if (found == 0) {
        *card_number = 0;  // nothing in the field
        *uid_length = 0;
        return SetField(false);
    }
    if (nfc_initiator_deselect_target(device_) < 0) {
        return Fail("nfc_initiator_deselect_target");
    }
    if (!SetField(false)) {
        return false;
    }
    const nfc_iso14443a_info &info = target.nti.nai;
    return CardNumberFromUid(info.abtUid, info.szUidLen, card_number, uid_length);
}

bool NfcReader::Close() {
    const bool was_open = context_ != nullptr;
    CloseDevice();
    if (context_ != nullptr) {
        nfc_exit(context_);
        context_ = nullptr;
    }
    return was_open;
}

}  // namespace preadcard
