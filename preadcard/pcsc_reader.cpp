// Readers served by a PC/SC service (pcsc-lite's pcscd, Windows' Smart Card
// service). The port is a PC/SC context. Each read lists the readers again,
// so that a reader plugged in after the open is asked too, and asks every
// reader that holds a card for its UID with GET DATA, in list order, until
// one answers with a card number. A context that died with its service is
// made again within the read, so that a restarted service needs no new open.
#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>

#include "winscard_system32.h"  // System32's winscard.dll, never a planted one
#else
#include <PCSC/pcsclite.h>
#include <PCSC/winscard.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "backends.h"
#include "debug_log.h"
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

// An ATR is at most 33 bytes; a reader's name, 128 bytes on either stack.
constexpr DWORD kAtrSize = 36;
constexpr DWORD kReaderNameSize = 512;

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

// The PC/SC form of a contactless card's ATR (PC/SC part 3): 3B 8n 80 01,
// for storage cards such as MIFARE Classic and for ISO/IEC 14443-4 cards
// alike. A security key, a TPM's virtual card or a badge in a contact slot
// has another.
bool IsContactlessAtr(const BYTE *atr, DWORD length) {
    return length >= 4 && atr[0] == 0x3B && (atr[1] & 0xF0) == 0x80 && atr[2] == 0x80 &&
           atr[3] == 0x01;
}

// What the readers asked in one read have answered.
struct Survey {
    bool found = false;  // a card gave its number
    uint32_t number = 0;
    bool failed = false;  // a contactless card answered badly, or a reader could not be asked
    bool has_uid_length = false;
    uint32_t uid_length = 0;  // of the first bad answer that held a UID

    void Bad(bool contactless, const uint32_t *length) {
        if (!contactless) {
            return;  // not a card of ours: passed over, and no failure
        }
        failed = true;
        if (length != nullptr && !has_uid_length) {
            has_uid_length = true;
            uid_length = *length;
        }
    }
};

class PcscReader : public Backend {
  public:
    // `name_part` chooses the first reader whose name contains it; empty
    // means every reader.
    explicit PcscReader(std::string name_part) : name_part_(std::move(name_part)) {}
    ~PcscReader() override;

    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    LONG EstablishContext();
    void ReleaseContext();
    // Of the listed readers, those that the setting lets a read ask.
    std::vector<std::string> Chosen(const std::vector<std::string> &all) const;
    // Lists the readers and asks each; returns the result that stopped it
    // (success once every reader was asked or one gave a number).
    LONG AskReaders(Survey *survey);
    // Asks one reader; returns a result only when the context is lost.
    LONG AskReader(const std::string &reader, Survey *survey);

    std::string name_part_;
    bool open_ = false;
    SCARDCONTEXT context_ = 0;
    bool has_context_ = false;
};

}  // namespace

PcscReader::~PcscReader() {
    ReleaseContext();
}

LONG PcscReader::EstablishContext() {
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardEstablishContext", rv);
        return rv;
    }
    has_context_ = true;
    return rv;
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

std::vector<std::string> PcscReader::Chosen(const std::vector<std::string> &all) const {
    if (name_part_.empty()) {
        return all;
    }
    for (const std::string &reader : all) {
        if (reader.find(name_part_) != std::string::npos) {
            return {reader};
        }
    }
    return {};
}

bool PcscReader::Open(int32_t *port) {
    LONG rv = EstablishContext();
    std::vector<std::string> all;
    if (rv == SCARD_S_SUCCESS) {
        rv = ListReaders(context_, &all);
    }
    if (rv != SCARD_S_SUCCESS) {
        *port = PortFailureFor(rv);
        ReleaseContext();
        return false;
    }
    const std::vector<std::string> chosen = Chosen(all);
    if (all.empty() || chosen.empty()) {
        *port = all.empty() ? PREADCARD_NO_READER : PREADCARD_NO_MATCHING_READER;
        ReleaseContext();
        return false;
    }
    // The first reader that a read asks, by its number in the list.
    const size_t index =
        static_cast<size_t>(std::find(all.begin(), all.end(), chosen.front()) - all.begin());
    *port = PREADCARD_PORT_FIRST_PCSC_READER + static_cast<int32_t>(index);
    open_ = true;
    return true;
}

bool PcscReader::Read(uint32_t *card_number, uint32_t *uid_length) {
    if (!open_) {
        return false;
    }
    Survey survey;
    LONG rv = has_context_ ? AskReaders(&survey) : static_cast<LONG>(SCARD_E_INVALID_HANDLE);
    if (ContextLost(rv)) {
        // The service stopped or restarted since the context was made (on
        // Windows it stops with the last reader): a new context, once.
        DebugPrint("the PC/SC context is gone with its service; making a new one");
        ReleaseContext();
        survey = Survey();
        rv = EstablishContext();
        if (rv == SCARD_S_SUCCESS) {
            rv = AskReaders(&survey);
        }
    }
    if (rv != SCARD_S_SUCCESS) {
        return false;  // no reader could be listed: the next read tries again
    }
    if (survey.found) {
        *card_number = survey.number;
        *uid_length = 4;
        return true;
    }
    if (survey.failed) {
        if (survey.has_uid_length) {
            *uid_length = survey.uid_length;
        }
        return false;
    }
    *card_number = 0;  // no reader holds a card of ours
    *uid_length = 0;
    return true;
}

LONG PcscReader::AskReaders(Survey *survey) {
    std::vector<std::string> all;
    const LONG rv = ListReaders(context_, &all);
    if (rv != SCARD_S_SUCCESS) {
        return rv;
    }
    const std::vector<std::string> readers = Chosen(all);
    if (readers.empty()) {
        if (name_part_.empty()) {
            DebugPrint("no PC/SC reader");
        } else {
            DebugPrint("no PC/SC reader's name contains \"%s\"", name_part_.c_str());
        }
        return SCARD_E_UNKNOWN_READER;
    }
    for (const std::string &reader : readers) {
        const LONG lost = AskReader(reader, survey);
        if (lost != SCARD_S_SUCCESS) {
            return lost;
        }
        if (survey->found) {
            break;
        }
    }
    return SCARD_S_SUCCESS;
}

// What kind of card a connected card is, by its ATR.
struct CardKind {
    bool known = false;       // its ATR was read
    bool contactless = true;  // without its ATR a card counts as contactless: its bad
                              // answer fails the read rather than read as no card
    const char *Name() const {
        return !known ? "card of unknown ATR" : contactless ? "contactless card" : "contact card";
    }
};

CardKind KindOf(SCARDHANDLE card) {
    char reader_name[kReaderNameSize];
    DWORD reader_name_length = sizeof(reader_name);
    DWORD state = 0;
    DWORD protocol = 0;
    BYTE atr[kAtrSize];
    DWORD atr_length = sizeof(atr);
    const LONG rv =
        SCardStatus(card, reader_name, &reader_name_length, &state, &protocol, atr, &atr_length);
    CardKind kind;
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardStatus", rv);
        return kind;
    }
    kind.known = true;
    kind.contactless = IsContactlessAtr(atr, atr_length);
    return kind;
}

LONG PcscReader::AskReader(const std::string &reader, Survey *survey) {
    const char *name = reader.c_str();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rv = SCardConnect(context_, name, SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (ReaderEmpty(rv)) {
        DebugPrint("reader \"%s\": no card: %s (0x%08lX)", name, ResultName(rv),
                   static_cast<unsigned long>(rv));
        return SCARD_S_SUCCESS;
    }
    if (ContextLost(rv)) {
        DebugLog("SCardConnect", rv);
        return rv;
    }
    if (rv != SCARD_S_SUCCESS) {
        // Unplugged since it was listed, held by another program, a card
        // that does not power up: a later reader may still hold a card.
        DebugPrint("reader \"%s\": could not be asked: SCardConnect: %s (0x%08lX)", name,
                   ResultName(rv), static_cast<unsigned long>(rv));
        survey->failed = true;
        return SCARD_S_SUCCESS;
    }

    const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    BYTE answer[kAnswerSize];
    DWORD answer_length = sizeof(answer);
    rv = SCardTransmit(card, pci, kGetUid, sizeof(kGetUid), nullptr, answer, &answer_length);
    // Only a UID followed by 90 00 may be a card number.
    uint32_t number = 0;
    uint32_t length = 0;
    const bool status_ok = rv == SCARD_S_SUCCESS && answer_length >= 2 &&
                           answer[answer_length - 2] == 0x90 && answer[answer_length - 1] == 0x00;
    const bool read = status_ok && CardNumberFromUid(answer, answer_length - 2, &number, &length);
    // The ATR decides only what a bad answer means: a good one costs no
    // request more, unless the debug lines name the kind.
    CardKind kind;
    if ((!read && !ContextLost(rv)) || DebugEnabled()) {
        kind = KindOf(card);
    }
    const LONG disconnect_rv = SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (disconnect_rv != SCARD_S_SUCCESS) {
        DebugLog("SCardDisconnect", disconnect_rv);
    }

    if (ContextLost(rv)) {
        DebugLog("SCardTransmit", rv);
        return rv;
    }
    if (read) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of 4 bytes: read", name, kind.Name());
        survey->found = true;
        survey->number = number;
        return SCARD_S_SUCCESS;
    }
    // Anything else passes the reader over rather than show a number that
    // is not the card's.
    if (rv != SCARD_S_SUCCESS) {
        // Pulled away while asked, or a reader that lost it.
        DebugPrint("reader \"%s\": %s, SCardTransmit: %s (0x%08lX): passed over", name, kind.Name(),
                   ResultName(rv), static_cast<unsigned long>(rv));
        survey->Bad(kind.contactless, nullptr);
    } else if (status_ok) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of %lu bytes%s: passed over", name,
                   kind.Name(), static_cast<unsigned long>(length),
                   length == 4 ? ", all zero" : "");
        survey->Bad(kind.contactless, &length);
    } else if (answer_length >= 2) {
        DebugPrint("reader \"%s\": %s, answered %02X %02X: passed over", name, kind.Name(),
                   answer[answer_length - 2], answer[answer_length - 1]);
        survey->Bad(kind.contactless, nullptr);
    } else {
        DebugPrint("reader \"%s\": %s, answered %lu byte(s): passed over", name, kind.Name(),
                   static_cast<unsigned long>(answer_length));
        survey->Bad(kind.contactless, nullptr);
    }
    return SCARD_S_SUCCESS;
}

bool PcscReader::Close() {
    const bool was_open = open_;
    open_ = false;
    ReleaseContext();
    return was_open;
}

std::unique_ptr<Backend> MakePcscReader(const std::string &name_part) {
    return std::make_unique<PcscReader>(name_part);
}

}  // namespace preadcard
