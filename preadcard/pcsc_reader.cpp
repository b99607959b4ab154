// Readers served by a PC/SC service (pcsc-lite's pcscd, Windows' Smart Card
// service). The port is a PC/SC context. Each read asks the service for
// every listed reader's state and ATR at once, without connecting, and in
// the same call for the number of readers (the "\\?PnP?\Notification"
// pseudo-reader, whose state carries that number in its upper 16 bits on
// Windows). The readers are listed again when that number moved or a listed
// reader answers as unknown (unplugged, or swapped for another), so that a
// reader plugged in after the open is asked too; where the service does not
// tell the number (pcsc-lite 1.9 leaves it 0), at every read.
// Readers that are empty, hold a mute card, or hold a card that is not a
// contactless card (a security key, a TPM's virtual card, a badge in a
// contact slot) are passed over; so is one that another program holds for
// itself, one unplugged since the list, and one whose state the service
// cannot tell. The others are asked for their card's UID with GET DATA, in list
// order, until one answers with a card number. A context that died with its
// service is made again within the read, so that a restarted service needs
// no new open.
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
#include <string>
#include <vector>

#include "backends.h"
#include "card_answer.h"
#include "debug_log.h"
#include "environment.h"
#include "pcsc_errors.h"
#include "preadcard.h"
#include "read_info.h"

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

// An ATR is at most 33 bytes (pcsc-lite's MAX_ATR_SIZE; Windows' buffers
// hold 36); a reader's name takes up to 128 characters on Windows. The
// buffers are larger than either.
constexpr DWORD kAtrSize = 36;
constexpr DWORD kReaderNameSize = 512;

// Reader names as the platform's entry points take them: on Windows the
// wide ones, since a reader's name need not fit the ANSI code page (the
// ANSI entry points give it back with "?" in it, and it then connects to
// nothing).
#if defined(_WIN32)
using NameChar = wchar_t;
using ReaderState = SCARD_READERSTATEW;
#define PREADCARD_SCARD(function) function##W
std::string Printable(const std::wstring &name) {
    return Utf8FromWide(name);
}
std::wstring NameFromUtf8(const std::string &text) {
    return WideFromUtf8(text);
}
#else
using NameChar = char;
using ReaderState = SCARD_READERSTATE;
#define PREADCARD_SCARD(function) function
const std::string &Printable(const std::string &name) {
    return name;
}
std::string NameFromUtf8(const std::string &text) {
    return text;
}
#endif
using Name = std::basic_string<NameChar>;

// The pseudo-reader whose state tells of readers plugged in or unplugged.
#if defined(_WIN32)
constexpr NameChar kPnpNotification[] = L"\\\\?PnP?\\Notification";
#else
constexpr NameChar kPnpNotification[] = "\\\\?PnP?\\Notification";
#endif

// The number of readers in the pseudo-reader's state (0 where the service
// does not tell it).
DWORD ReaderCountOf(DWORD event_state) {
    return event_state >> 16;
}

struct ReaderList {
    NameChar *names = nullptr;
    DWORD size = SCARD_AUTOALLOCATE;
    SCARDCONTEXT context;
    explicit ReaderList(SCARDCONTEXT c) : context(c) {}
    ~ReaderList() {
        if (names != nullptr) {
            SCardFreeMemory(context, names);
        }
    }
};

LONG ListReaders(SCARDCONTEXT context, std::vector<Name> *readers) {
    readers->clear();
    ReaderList list(context);
    const LONG rv = PREADCARD_SCARD(SCardListReaders)(
        context, nullptr, reinterpret_cast<NameChar *>(&list.names), &list.size);
    if (rv != SCARD_S_SUCCESS) {
        list.names = nullptr;  // nothing was given to free
        DebugLog("SCardListReaders", rv);
        return rv;
    }
    for (const NameChar *name = list.names; name != nullptr && *name != 0;
         name += Name(name).size() + 1) {
        readers->emplace_back(name);
    }
    return rv;
}

// What the readers asked in one read have answered.
struct Survey {
    bool found = false;  // a card gave its number: `read` tells it
    ReadInfo read;
    bool failed = false;  // a contactless card answered badly or could not be asked
    ReadInfo first_bad;   // the first such card

    void Bad(bool contactless, const ReadInfo &what) {
        if (!contactless) {
            return;  // not a card of ours: passed over, and no failure
        }
        if (!failed) {
            failed = true;
            first_bad = what;
        }
    }
};

// What kind of card a reader holds, by its ATR.
struct CardKind {
    bool known = false;       // its ATR was read
    bool contactless = true;  // without its ATR a card counts as contactless: its bad
                              // answer fails the read rather than read as no card
    const char *Name() const {
        return !known ? "card of unknown ATR" : contactless ? "contactless card" : "contact card";
    }
};

CardKind KindOfAtr(const BYTE *atr, DWORD length) {
    CardKind kind;
    if (length > 0) {
        kind.known = true;
        kind.contactless = IsContactlessAtr(atr, length);
    }
    return kind;
}

class PcscReader : public Backend {
  public:
    // `name_part` (UTF-8) chooses the first reader whose name contains it;
    // empty means every reader.
    explicit PcscReader(std::string name_part)
        : name_part_text_(std::move(name_part)), name_part_(NameFromUtf8(name_part_text_)) {}
    ~PcscReader() override;

    bool Open(int32_t *port) override;
    void Read(ReadInfo *info) override;
    bool Close() override;
    bool List(std::vector<ReaderEntry> *entries, int32_t *reason) override;
    bool ReadOne(const std::string &setting, ReadInfo *info) override;
    bool Wait(uint32_t timeout_ms) override;

  private:
    LONG EstablishContext();
    // The readers that the setting covers, listed afresh (none is no
    // failure); a context lost with its service is made again once.
    LONG ListChosen(std::vector<Name> *chosen);
    // Takes the states of the watched readers and of the readers' number
    // as they are now: the next Wait waits for a change from them.
    LONG TakeStates(std::vector<ReaderState> *states);
    void ReleaseContext();
    // Of the listed readers, those that the setting lets a read ask.
    std::vector<Name> Chosen(const std::vector<Name> &all) const;
    // Asks the chosen readers' states and the number of readers at once;
    // where the readers changed, lists them again and asks again. Returns
    // the result that ends the read (a lost context, no list, no reader);
    // `states_known` is false where the service could not tell the states.
    LONG AskStates(std::vector<Name> *chosen, std::vector<ReaderState> *states, bool *states_known);
    // Asks for the readers' states and asks each that may hold a card of
    // ours; returns the result that stopped it (success once every reader
    // was asked or one gave a number).
    LONG AskReaders(Survey *survey);
    // Asks one reader (`name` is its name for the debug lines), whose
    // card's kind its state told (or not); returns a result only when the
    // context is lost.
    LONG AskReader(const Name &reader, const std::string &name, CardKind kind, Survey *survey);

    std::string name_part_text_;
    Name name_part_;
    const Name *only_ = nullptr;  // while ReadOne reads: the one reader it asks
    // What Wait waits from: the readers as last listed and their states,
    // and the pseudo-reader's.
    std::vector<Name> watched_;
    std::vector<DWORD> watched_states_;
    DWORD pnp_state_ = 0;
    std::string first_reader_;   // UTF-8: the first reader that a read asks
    std::vector<Name> readers_;  // as last listed
    // The number of readers that the service told along with the states of
    // the last list; 0 where it does not tell it (or no read has asked
    // yet), and then a read lists the readers again.
    DWORD reader_count_ = 0;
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
    reader_count_ = 0;  // a new context lists the readers at its first read
}

std::vector<Name> PcscReader::Chosen(const std::vector<Name> &all) const {
    std::vector<Name> chosen;
    if (name_part_.empty()) {
        chosen = all;
    } else if (std::find(all.begin(), all.end(), name_part_) != all.end()) {
        chosen = {name_part_};  // a whole name is that reader, whatever comes before it
    } else {
        for (const Name &reader : all) {
            if (reader.find(name_part_) != Name::npos) {
                chosen = {reader};
                break;
            }
        }
    }
    if (only_ != nullptr) {
        const bool covered = std::find(chosen.begin(), chosen.end(), *only_) != chosen.end();
        chosen = covered ? std::vector<Name>{*only_} : std::vector<Name>{};
    }
    return chosen;
}

bool PcscReader::Open(int32_t *port) {
    LONG rv = EstablishContext();
    if (rv == SCARD_S_SUCCESS) {
        rv = ListReaders(context_, &readers_);
    }
    const std::vector<Name> &all = readers_;
    if (rv != SCARD_S_SUCCESS) {
        *port = PortFailureFor(rv);
        if (*port == PREADCARD_SERVICE_REFUSED) {
            DebugPrint("%s", kServiceRefused);
        }
        ReleaseContext();
        return false;
    }
    const std::vector<Name> chosen = Chosen(all);
    if (all.empty() || chosen.empty()) {
        *port = all.empty() ? PREADCARD_NO_READER : PREADCARD_NO_MATCHING_READER;
        ReleaseContext();
        return false;
    }
    // The first reader that a read asks, by its number in the list.
    const size_t index =
        static_cast<size_t>(std::find(all.begin(), all.end(), chosen.front()) - all.begin());
    *port = PREADCARD_PORT_FIRST_PCSC_READER + static_cast<int32_t>(index);
    first_reader_ = Printable(chosen.front());
    open_ = true;
    return true;
}

void PcscReader::Read(ReadInfo *info) {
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
        // No reader could be listed, or the chosen one is gone.
        info->Failed(first_reader_, ReasonFor(rv));  // ReasonFor names a lost context too
    } else if (survey.found) {
        *info = survey.read;
    } else if (survey.failed) {
        *info = survey.first_bad;
    } else {
        info->NoCard(first_reader_);  // no reader holds a card of ours
    }
    info->backend = PREADCARD_BACKEND_PCSC;
}

LONG PcscReader::AskStates(std::vector<Name> *readers, std::vector<ReaderState> *states,
                           bool *states_known) {
    *states_known = false;
    bool listed = false;
    const auto list = [this, &listed] {
        listed = true;
        return ListReaders(context_, &readers_);
    };
    // Where the service does not tell the number of readers (or the first
    // read after the open has not asked yet), the list is made at every read.
    if (reader_count_ == 0) {
        if (const LONG rv = list(); rv != SCARD_S_SUCCESS) {
            return rv;
        }
    }
    for (;;) {
        *readers = Chosen(readers_);
        if (readers->empty() && listed) {
            if (name_part_.empty()) {
                DebugPrint("no PC/SC reader");
            } else {
                DebugPrint("no PC/SC reader's name contains \"%s\"", name_part_text_.c_str());
            }
            return SCARD_E_UNKNOWN_READER;
        }

        // Every reader's state and ATR at once, without a connect: a zero
        // timeout, and a state unknown to us, which the service answers at
        // once; last, the number of readers as the service told it before.
        states->assign(readers->size() + 1, ReaderState{});
        for (size_t i = 0; i < readers->size(); ++i) {
            (*states)[i].szReader = (*readers)[i].c_str();
            (*states)[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        states->back().szReader = kPnpNotification;
        states->back().dwCurrentState = reader_count_ << 16;
        const LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, 0, states->data(),
                                                              static_cast<DWORD>(states->size()));
        const DWORD count = ReaderCountOf(states->back().dwEventState);
        states->pop_back();
        if (rv != SCARD_S_SUCCESS) {
            DebugLog("SCardGetStatusChange", rv);
            reader_count_ = 0;  // the next read lists the readers again
            if (ContextLost(rv)) {
                return rv;
            }
            if (readers->empty()) {
                // The setting's reader was not there at the last list: the
                // list tells whether it is now.
                if (const LONG list_rv = list(); list_rv != SCARD_S_SUCCESS) {
                    return list_rv;
                }
                continue;
            }
            first_reader_ = Printable(readers->front());
            return SCARD_S_SUCCESS;  // then every reader is connected to
        }
        const bool vanished =
            std::any_of(states->begin(), states->end(), [](const ReaderState &state) {
                return (state.dwEventState & SCARD_STATE_UNKNOWN) != 0;
            });
        if (listed || (count == reader_count_ && !vanished && !readers->empty())) {
            if (listed) {
                reader_count_ = count;  // 0 where the service does not tell it
            }
            first_reader_ = Printable(readers->front());
            *states_known = true;
            return SCARD_S_SUCCESS;
        }
        // Plugged in, unplugged or swapped since the list (a swap keeps the
        // number, and the listed reader answers as unknown); or the
        // setting's reader, not there at the last list.
        DebugPrint("the readers changed since they were listed (%lu, now %lu): listing them again",
                   static_cast<unsigned long>(reader_count_), static_cast<unsigned long>(count));
        // Told before the list: a reader plugged in meanwhile shows next time.
        reader_count_ = count;
        if (const LONG list_rv = list(); list_rv != SCARD_S_SUCCESS) {
            return list_rv;
        }
    }
}

LONG PcscReader::AskReaders(Survey *survey) {
    std::vector<Name> readers;
    std::vector<ReaderState> states;
    bool states_known = false;
    const LONG rv = AskStates(&readers, &states, &states_known);
    if (rv != SCARD_S_SUCCESS) {
        return rv;
    }

    for (size_t i = 0; i < readers.size() && !survey->found; ++i) {
        const auto &name = Printable(readers[i]);  // a reference on Linux, no copy
        CardKind kind;
        if (states_known) {
            const ReaderState &state = states[i];
            const DWORD bits = state.dwEventState;
            kind = KindOfAtr(state.rgbAtr, std::min<DWORD>(state.cbAtr, sizeof(state.rgbAtr)));
            if ((bits & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) != 0) {
                // Unplugged since it was listed: no card of ours, and no
                // connect that could only fail.
                DebugPrint("reader \"%s\": gone since it was listed: passed over", name.c_str());
                continue;
            }
            if ((bits & SCARD_STATE_UNAVAILABLE) != 0) {
                // The service cannot tell its state (a stuck reader, or one
                // being set up or taken away): a connect would fail.
                DebugPrint("reader \"%s\": its state is unavailable: passed over", name.c_str());
                continue;
            }
            if ((bits & SCARD_STATE_EMPTY) != 0) {
                DebugPrint("reader \"%s\": no card", name.c_str());
                continue;
            }
            if ((bits & SCARD_STATE_MUTE) != 0) {
                DebugPrint("reader \"%s\": a mute card: passed over", name.c_str());
                continue;
            }
            if ((bits & SCARD_STATE_PRESENT) != 0 && kind.known && !kind.contactless) {
                DebugPrint("reader \"%s\": contact card (by its ATR): passed over", name.c_str());
                continue;
            }
            if ((bits & SCARD_STATE_EXCLUSIVE) != 0) {
                // A contactless card (or one of unknown ATR) that another
                // program holds for itself: not a card that is not there.
                DebugPrint("reader \"%s\": %s held by another program: passed over", name.c_str(),
                           kind.Name());
                ReadInfo held;
                held.Failed(name, PREADCARD_REASON_CARD_HELD);
                survey->Bad(kind.contactless, held);
                continue;
            }
        }
        const LONG lost = AskReader(readers[i], name, kind, survey);
        if (lost != SCARD_S_SUCCESS) {
            return lost;
        }
    }
    return SCARD_S_SUCCESS;
}

// The kind of a connected card, by the ATR that SCardStatus gives.
CardKind KindOf(SCARDHANDLE card) {
    NameChar reader_name[kReaderNameSize];
    DWORD reader_name_length = kReaderNameSize;
    DWORD state = 0;
    DWORD protocol = 0;
    BYTE atr[kAtrSize];
    DWORD atr_length = sizeof(atr);
    const LONG rv = PREADCARD_SCARD(SCardStatus)(card, reader_name, &reader_name_length, &state,
                                                 &protocol, atr, &atr_length);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardStatus", rv);
        return CardKind();
    }
    return KindOfAtr(atr, std::min<DWORD>(atr_length, sizeof(atr)));
}

LONG PcscReader::AskReader(const Name &reader, const std::string &printable, CardKind kind,
                           Survey *survey) {
    const char *name = printable.c_str();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    LONG rv =
        PREADCARD_SCARD(SCardConnect)(context_, reader.c_str(), SCARD_SHARE_SHARED,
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
        // Unplugged since it was listed, taken by another program since its
        // state was asked, a card that does not power up: passed over like
        // a bad answer, and a later reader may still hold a card.
        DebugPrint("reader \"%s\": %s could not be asked: SCardConnect: %s (0x%08lX)", name,
                   kind.Name(), ResultName(rv), static_cast<unsigned long>(rv));
        ReadInfo unasked;
        unasked.Failed(printable, ReasonFor(rv));
        survey->Bad(kind.contactless, unasked);
        return SCARD_S_SUCCESS;
    }

    BYTE answer[kAnswerSize];
    DWORD answer_length = sizeof(answer);
    const SCARD_IO_REQUEST *pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    rv = SCardTransmit(card, pci, kGetUid, sizeof(kGetUid), nullptr, answer, &answer_length);
    if (rv == static_cast<LONG>(SCARD_W_RESET_CARD)) {
        // Another program (or Windows' Plug and Play probe of a card laid
        // down) has reset the card since the connect: take it up again as
        // it is, and ask once more. A card lifted meanwhile still fails.
        DebugPrint("reader \"%s\": the card was reset; reconnecting", name);
        rv = SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                            SCARD_LEAVE_CARD, &protocol);
        if (rv == SCARD_S_SUCCESS) {
            pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
            answer_length = sizeof(answer);
            rv =
                SCardTransmit(card, pci, kGetUid, sizeof(kGetUid), nullptr, answer, &answer_length);
        } else {
            DebugLog("SCardReconnect", rv);
        }
    }
    // Never more than the buffer, whatever a service says.
    answer_length = std::min<DWORD>(answer_length, sizeof(answer));
    // Only a UID followed by 90 00 may be a card number.
    const GetDataAnswer parsed =
        rv == SCARD_S_SUCCESS ? ParseGetDataAnswer(answer, answer_length) : GetDataAnswer();
    const bool read = parsed.verdict == UidVerdict::kNumber;
    // The ATR decides only what a bad answer means; the state gave it
    // unless the service could not tell.
    if (!kind.known && ((!read && !ContextLost(rv)) || DebugEnabled())) {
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
    ReadInfo found;
    if (read) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of 4 bytes: read", name, kind.Name());
        found.Uid(printable, answer, parsed.uid_length, parsed.verdict, parsed.number);
        survey->found = true;
        survey->read = found;
        return SCARD_S_SUCCESS;
    }
    // Anything else passes the reader over rather than show a number that
    // is not the card's.
    if (rv != SCARD_S_SUCCESS) {
        // Pulled away while asked, or a reader that lost it.
        DebugPrint("reader \"%s\": %s, SCardTransmit: %s (0x%08lX): passed over", name, kind.Name(),
                   ResultName(rv), static_cast<unsigned long>(rv));
        found.Failed(printable, ReasonFor(rv));
    } else if (parsed.status_ok) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of %lu bytes, %s: passed over", name,
                   kind.Name(), static_cast<unsigned long>(parsed.uid_length),
                   UidProblem(parsed.verdict));
        found.Uid(printable, answer, parsed.uid_length, parsed.verdict, 0);
    } else if (answer_length >= 2) {
        DebugPrint("reader \"%s\": %s, answered %02X %02X: passed over", name, kind.Name(),
                   answer[answer_length - 2], answer[answer_length - 1]);
        found.StatusWord(printable, answer[answer_length - 2], answer[answer_length - 1]);
    } else {
        DebugPrint("reader \"%s\": %s, answered %lu byte(s): passed over", name, kind.Name(),
                   static_cast<unsigned long>(answer_length));
        found.Failed(printable, PREADCARD_REASON_NO_ANSWER);  // nothing that holds a status word
    }
    survey->Bad(kind.contactless, found);
    return SCARD_S_SUCCESS;
}

bool PcscReader::Close() {
    const bool was_open = open_;
    open_ = false;
    ReleaseContext();
    return was_open;
}

// A reader's state, from the bits that the service gives.
int32_t StateOf(DWORD bits) {
    if ((bits & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) != 0) {
        return PREADCARD_STATE_GONE;
    }
    if ((bits & SCARD_STATE_UNAVAILABLE) != 0) {
        return PREADCARD_STATE_UNAVAILABLE;
    }
    if ((bits & SCARD_STATE_EMPTY) != 0) {
        return PREADCARD_STATE_EMPTY;
    }
    if ((bits & SCARD_STATE_PRESENT) != 0) {
        return (bits & SCARD_STATE_EXCLUSIVE) != 0 ? PREADCARD_STATE_CARD_HELD
                                                   : PREADCARD_STATE_CARD;
    }
    return PREADCARD_STATE_UNKNOWN;
}

LONG PcscReader::ListChosen(std::vector<Name> *chosen) {
    LONG rv = SCARD_E_INVALID_HANDLE;
    if (has_context_) {
        rv = ListReaders(context_, &readers_);
    }
    if (!has_context_ || ContextLost(rv)) {
        ReleaseContext();
        rv = EstablishContext();
        if (rv == SCARD_S_SUCCESS) {
            rv = ListReaders(context_, &readers_);
        }
    }
    if (rv == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE)) {
        readers_.clear();
        rv = SCARD_S_SUCCESS;
    }
    *chosen = rv == SCARD_S_SUCCESS ? Chosen(readers_) : std::vector<Name>();
    return rv;
}

LONG PcscReader::TakeStates(std::vector<ReaderState> *states) {
    states->assign(watched_.size() + 1, ReaderState{});
    for (size_t i = 0; i < watched_.size(); ++i) {
        (*states)[i].szReader = watched_[i].c_str();
        (*states)[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    states->back().szReader = kPnpNotification;
    states->back().dwCurrentState = SCARD_STATE_UNAWARE;
    LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, 0, states->data(),
                                                    static_cast<DWORD>(states->size()));
    if (rv == static_cast<LONG>(SCARD_E_TIMEOUT)) {
        rv = SCARD_S_SUCCESS;  // nothing to tell beyond what was known
    }
    watched_states_.clear();
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardGetStatusChange", rv);
        watched_.clear();  // the next Wait returns at once
        return rv;
    }
    for (size_t i = 0; i < watched_.size(); ++i) {
        watched_states_.push_back((*states)[i].dwEventState & ~DWORD{SCARD_STATE_CHANGED});
    }
    pnp_state_ = states->back().dwEventState & ~DWORD{SCARD_STATE_CHANGED};
    states->pop_back();
    return rv;
}

bool PcscReader::List(std::vector<ReaderEntry> *entries, int32_t *reason) {
    std::vector<Name> chosen;
    const LONG rv = ListChosen(&chosen);
    if (rv != SCARD_S_SUCCESS) {
        watched_.clear();
        *reason = ReasonFor(rv);
        return false;
    }
    watched_ = chosen;
    std::vector<ReaderState> states;
    const LONG states_rv = TakeStates(&states);
    if (ContextLost(states_rv)) {
        // Gone between the list and the states.
        ReleaseContext();
        *reason = ReasonFor(states_rv);
        return false;
    }
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string name = Printable(chosen[i]);
        // States that the service could not tell are told as such.
        const int32_t state = states_rv == SCARD_S_SUCCESS ? StateOf(states[i].dwEventState)
                                                           : PREADCARD_STATE_UNAVAILABLE;
        entries->push_back({"pcsc:" + name, name, PREADCARD_BACKEND_PCSC, state});
    }
    return true;
}

bool PcscReader::ReadOne(const std::string &setting, ReadInfo *info) {
    static const std::string kPrefix = "pcsc:";
    if (setting.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    const Name name = NameFromUtf8(setting.substr(kPrefix.size()));
    const std::string first_reader = first_reader_;
    const DWORD reader_count = reader_count_;
    first_reader_ = setting.substr(kPrefix.size());
    only_ = &name;
    Read(info);
    only_ = nullptr;
    first_reader_ = first_reader;
    reader_count_ = reader_count;
    return true;
}

bool PcscReader::Wait(uint32_t timeout_ms) {
    if (!has_context_) {
        // The service was away at the last look: it may be back now.
        if (EstablishContext() == SCARD_S_SUCCESS) {
            return true;
        }
        SleepMs(std::min<uint32_t>(timeout_ms, PREADCARD_POLL_MS));
        return true;
    }
    // A reader plugged in or unplugged since the list (the pseudo-reader
    // tells only of changes while the wait runs, on pcsc-lite).
    std::vector<Name> chosen;
    const LONG list_rv = ListChosen(&chosen);
    if (list_rv != SCARD_S_SUCCESS || chosen != watched_ ||
        watched_states_.size() != watched_.size()) {
        return true;
    }
    std::vector<ReaderState> states(watched_.size() + 1, ReaderState{});
    for (size_t i = 0; i < watched_.size(); ++i) {
        states[i].szReader = watched_[i].c_str();
        states[i].dwCurrentState = watched_states_[i];
    }
    states.back().szReader = kPnpNotification;
    states.back().dwCurrentState = pnp_state_;
    const LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, timeout_ms, states.data(),
                                                          static_cast<DWORD>(states.size()));
    if (rv == static_cast<LONG>(SCARD_E_TIMEOUT)) {
        return false;
    }
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardGetStatusChange", rv);
        if (ContextLost(rv)) {
            ReleaseContext();  // the next list tells the service gone
        } else {
            // Not a change that can be waited on: the caller looks again,
            // not at once.
            SleepMs(std::min<uint32_t>(timeout_ms, PREADCARD_POLL_MS));
        }
        return true;
    }
    for (size_t i = 0; i < watched_.size(); ++i) {
        watched_states_[i] = states[i].dwEventState & ~DWORD{SCARD_STATE_CHANGED};
    }
    pnp_state_ = states.back().dwEventState & ~DWORD{SCARD_STATE_CHANGED};
    return true;
}

std::unique_ptr<Backend> MakePcscReader(const std::string &name_part) {
    return std::make_unique<PcscReader>(name_part);
}

}  // namespace preadcard
