// Readers served by pcsc-lite. The port is a PC/SC context and the readers
// connected when it opened; each read finds the first of them that holds a
// card, asks the card for its UID with GET DATA and lets go of it again.
#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>
#else
#include <PCSC/pcsclite.h>
#include <PCSC/winscard.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "backends.h"
#include "pcsc_errors.h"
#include "preadcard.h"
#include "uid.h"

namespace preadcard {

namespace {

// GET DATA: the UID of the card in the field (the PC/SC pseudo-APDU that
// contactless readers answer themselves).
constexpr BYTE kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};

// The longest short APDU answer: 256 data bytes and the two status bytes
// (pcsc-lite's MAX_BUFFER_SIZE is larger still).
#if defined(MAX_BUFFER_SIZE)
constexpr DWORD kAnswerSize = MAX_BUFFER_SIZE;
#else
constexpr DWORD kAnswerSize = 258;
#endif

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

class PcscReader : public Backend {
  public:
    // `name_part` chooses the first reader whose name contains it; empty
    // means any reader.
    explicit PcscReader(std::string name_part) : name_part_(std::move(name_part)) {}
    ~PcscReader() override;

    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    bool EstablishContext(int32_t *port);
    void ReleaseContext();
    // Keeps, of the listed readers, those that reads may use, and writes the
    // 1-based list number of the first one, or a port failure value.
    bool ChooseReaders(const std::vector<std::string> &all, int32_t *port);
    // GET DATA on a connected card, then disconnect.
    bool ReadCard(SCARDHANDLE card, DWORD protocol, uint32_t *card_number, uint32_t *uid_length);

    std::string name_part_;
    SCARDCONTEXT context_ = 0;
    std::vector<std::string> readers_;  // the port's readers, in list order
    bool has_context_ = false;
};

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
        *port = PREADCARD_NO_READER;
        return false;
    }
    if (name_part_.empty()) {
        readers_ = all;
        *port = PREADCARD_PORT_FIRST_PCSC_READER;
        return true;
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find(name_part_) != std::string::npos) {
            readers_ = {all[i]};
            *port = PREADCARD_PORT_FIRST_PCSC_READER + static_cast<int32_t>(i);
            return true;
        }
    }
    *port = PREADCARD_NO_MATCHING_READER;
    return false;
}

bool PcscReader::Open(int32_t *port) {
    if (!EstablishContext(port)) {
        return false;
    }
    std::vector<std::string> all;
    const LONG rv = ListReaders(context_, &all);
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
    bool reader_failed = false;
    for (const std::string &reader : readers_) {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        const LONG rv = SCardConnect(context_, reader.c_str(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
        if (rv == SCARD_E_NO_SMARTCARD) {
            continue;  // nothing on this reader
        }
        if (rv != SCARD_S_SUCCESS) {
            // Unplugged since the port opened, held by another program, a
            // card that does not power up: a later reader may still hold a
            // card.
            DebugLog("SCardConnect", rv);
            reader_failed = true;
            continue;
        }
        // A card answered: its answer is the read's, good or bad.
        return ReadCard(card, protocol, card_number, uid_length);
    }
    if (reader_failed) {
        return false;  // no card read, and a reader that could not be asked
    }
    *card_number = 0;  // no reader holds a card
    *uid_length = 0;
    return true;
}

bool PcscReader::ReadCard(SCARDHANDLE card, DWORD protocol, uint32_t *card_number,
                          uint32_t *uid_length) {
    const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    BYTE answer[kAnswerSize];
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

std::unique_ptr<Backend> MakePcscReader(const std::string &name_part) {
    return std::make_unique<PcscReader>(name_part);
}

}  // namespace preadcard
