#include "pcsc_reader.h"

#include <PCSC/pcsclite.h>

#include <cstring>

#include "pcsc_errors.h"
#include "port_values.h"
#include "uid.h"

namespace preadcard {

namespace {

// GET DATA: the UID of the card in the field (the PC/SC pseudo-APDU that
// contactless readers answer themselves).
constexpr BYTE kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};

struct ReaderList {
    LPSTR names = nullptr;
    DWORD size = SCARD_AUTOALLOCATE;
    SCARDCONTEXT context;
    explicit ReaderList(SCARDCONTEXT c) : context(c) {}
    ~ReaderList() {
        if (names != nullptr) {
            SCardFreeMemory(context, names);
        }
    }
};

LONG ListReaders(SCARDCONTEXT context, std::vector<std::string> *readers) {
    readers->clear();
    ReaderList list(context);
    const LONG rv =
        SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list.names), &list.size);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardListReaders", rv);
        return rv;
    }
    for (const char *name = list.names; name != nullptr && *name != '\0';
         name += std::strlen(name) + 1) {
        readers->emplace_back(name);
    }
    return rv;
}

}  // namespace

PcscReader::~PcscReader() {
    ReleaseContext();
}

bool PcscReader::EstablishContext(int32_t *port) {
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardEstablishContext", rv);
        *port = PortFailureFor(rv);
        return false;
    }
    has_context_ = true;
    return true;
}

void PcscReader::ReleaseContext() {
    if (has_context_) {
        const LONG rv = SCardReleaseContext(context_);
        if (rv != SCARD_S_SUCCESS) {
            DebugLog("SCardReleaseContext", rv);
        }
        has_context_ = false;
    }
}

bool PcscReader::ChooseReaders(const std::vector<std::string> &all, int32_t *port) {
    if (all.empty()) {
        *port = kNoReader;
        return false;
    }
    if (name_part_.empty()) {
        readers_ = all;
        *port = 1;
        return true;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find(name_part_) != std::string::npos) {
            readers_ = {all[i]};
            *port = static_cast<int32_t>(i + 1);
            return true;
        }
    }
    *port = kNoMatchingReader;
    return false;
}

bool PcscReader::Open(int32_t *port) {
    std::vector<std::string> all;
    LONG rv = SCARD_S_SUCCESS;
    if (has_context_) {
        rv = ListReaders(context_, &all);
        if (IsStaleContext(rv)) {
            ReleaseContext();  // it outlived a pcscd restart: a new one is needed
        }
    }
    if (!has_context_) {
        if (!EstablishContext(port)) {
            return false;
        }
        rv = ListReaders(context_, &all);
    }
    if (rv != SCARD_S_SUCCESS) {
        *port = PortFailureFor(rv);
    }
    if (rv != SCARD_S_SUCCESS || !ChooseReaders(all, port)) {
        ReleaseContext();
        return false;
    }
    return true;
}

// Tries the port's readers in their order: the first that holds a card is
// read. Connecting is the one request that both finds the card and is needed
// to read it, so a read costs what a bare connect, GET DATA and disconnect
// cost.
bool PcscReader::Read(uint32_t *card_number, uint32_t *uid_length) {
    if (!has_context_) {
        return false;
    }
    for (const std::string &reader : readers_) {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        const LONG rv = SCardConnect(context_, reader.c_str(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
        if (rv == SCARD_E_NO_SMARTCARD) {
            continue;  // nothing on this reader
        }
        if (rv != SCARD_S_SUCCESS) {
            DebugLog("SCardConnect", rv);
            return false;
        }
        return ReadCard(card, protocol, card_number, uid_length);
    }
    *card_number = 0;  // no reader holds a card
    *uid_length = 0;
    return true;
}

bool PcscReader::ReadCard(SCARDHANDLE card, DWORD protocol, uint32_t *card_number,
                          uint32_t *uid_length) {
    const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    BYTE answer[MAX_BUFFER_SIZE];
    DWORD answer_length = sizeof(answer);
    const LONG rv =
        SCardTransmit(card, pci, kGetUid, sizeof(kGetUid), nullptr, answer, &answer_length);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardTransmit", rv);
    }
    const LONG disconnect_rv = SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (disconnect_rv != SCARD_S_SUCCESS) {
        DebugLog("SCardDisconnect", disconnect_rv);
    }
    if (rv != SCARD_S_SUCCESS) {
        return false;
    }

    // Only a UID followed by 90 00 may be a card number; anything else fails
    // rather than show a number that is not the card's.
    if (answer_length < 2 || answer[answer_length - 2] != 0x90 ||
        answer[answer_length - 1] != 0x00) {
        return false;
    }
    return CardNumberFromUid(answer, answer_length - 2, card_number, uid_length);
}

bool PcscReader::Close() {
    const bool was_open = has_context_;
    ReleaseContext();
    return was_open;
}

}  // namespace preadcard
