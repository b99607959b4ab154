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
#include <mutex>  // std::lock_guard
#include <string>
#include <vector>

#include "backends.h"
#include "card_answer.h"
#include "debug_log.h"
#include "environment.h"
#include "library_lock.h"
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
// A name as the library's callers see it is valid UTF-8: a byte that is
// not (a driver's name in Latin-1, say) reads as U+FFFD.
#if defined(_WIN32)
using NameChar = wchar_t;
using ReaderState = SCARD_READERSTATEW;
#define PREADCARD_SCARD(function) function##W
std::string Printable(const std::wstring &name) {
    return Utf8FromWide(name);
}
#else
using NameChar = char;
using ReaderState = SCARD_READERSTATE;
#define PREADCARD_SCARD(function) function
std::string Printable(const std::string &name) {
    return ValidUtf8(name);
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
    // The multi-string as long as the service says it is, never past it:
    // each name ends at its NUL or at the end, whichever comes first.
    const NameChar *names = list.names;
    const size_t size = names != nullptr ? list.size : 0;
    for (size_t at = 0; at < size && names[at] != 0;) {
        size_t end = at;
        while (end < size && names[end] != 0) {
            ++end;
        }
        readers->emplace_back(names + at, end - at);
        at = end + 1;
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

// The states to ask for `readers` and, last, the pseudo-reader: from
// `current` (one per reader; nullptr: unaware of them all) and `pnp`.
std::vector<ReaderState> StateArray(const std::vector<Name> &readers,
                                    const std::vector<DWORD> *current, DWORD pnp) {
    std::vector<ReaderState> states(readers.size() + 1, ReaderState{});
    for (size_t i = 0; i < readers.size(); ++i) {
        states[i].szReader = readers[i].c_str();
        states[i].dwCurrentState = current != nullptr ? (*current)[i] : SCARD_STATE_UNAWARE;
    }
    states.back().szReader = kPnpNotification;
    states.back().dwCurrentState = pnp;
    return states;
}

// A reader's state, from the bits that the service gives. IGNORE is the
// service's word for a reader that is not there (any more).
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
    if ((bits & SCARD_STATE_EXCLUSIVE) != 0) {
        return PREADCARD_STATE_CARD_HELD;  // held for itself: there is a card
    }
    return (bits & SCARD_STATE_PRESENT) != 0 ? PREADCARD_STATE_CARD : PREADCARD_STATE_UNKNOWN;
}

// The bits to wait from: as told, without the flag that says they changed
// (kept, it would end every wait at once).
DWORD Settled(DWORD event_state) {
    return event_state & ~DWORD{SCARD_STATE_CHANGED};
}

// What a read keeps from one read to the next.
struct ReadState {
    std::string first_reader;  // UTF-8: the first reader that a read asks
    // The number of readers that the service told along with the states of
    // the last list; 0 where it does not tell it (or no read has asked
    // yet), and then a read lists the readers again.
    DWORD reader_count = 0;
};

// What Wait waits from: the readers as last listed, their states and the
// pseudo-reader's.
struct WaitState {
    bool taken = false;  // the states below were taken
    std::vector<Name> readers;
    std::vector<DWORD> states;
    DWORD pnp = 0;
};

// One card's answer to GET DATA, as far as it came.
struct Answer {
    LONG rv = SCARD_S_SUCCESS;  // SCardTransmit's
    BYTE bytes[kAnswerSize];
    DWORD length = 0;
};

// The card kind that a connected card's ATR tells (SCardStatus).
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

const SCARD_IO_REQUEST *PciOf(DWORD protocol) {
    return protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
}

// GET DATA on a connected card. A card that another program (or Windows'
// Plug and Play probe of a card laid down) has reset since the connect is
// taken up again as it is and asked once more; a card lifted meanwhile
// still fails.
Answer AskUid(SCARDHANDLE card, DWORD protocol, const char *name) {
    Answer answer;
    answer.length = sizeof(answer.bytes);
    answer.rv = SCardTransmit(card, PciOf(protocol), kGetUid, sizeof(kGetUid), nullptr,
                              answer.bytes, &answer.length);
    if (answer.rv == static_cast<LONG>(SCARD_W_RESET_CARD)) {
        DebugPrint("reader \"%s\": the card was reset; reconnecting", name);
        answer.rv = SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                   SCARD_LEAVE_CARD, &protocol);
        if (answer.rv == SCARD_S_SUCCESS) {
            answer.length = sizeof(answer.bytes);
            answer.rv = SCardTransmit(card, PciOf(protocol), kGetUid, sizeof(kGetUid), nullptr,
                                      answer.bytes, &answer.length);
        } else {
            DebugLog("SCardReconnect", answer.rv);
        }
    }
    // Never more than the buffer, whatever a service says.
    answer.length = std::min<DWORD>(answer.length, sizeof(answer.bytes));
    return answer;
}

// What an answer that gave no number means, into `found`, said on the
// debug output. Anything but a UID of 4 bytes and 90 00 passes the reader
// over rather than show a number that is not the card's.
void Unread(const Answer &answer, const GetDataAnswer &parsed, const std::string &printable,
            CardKind kind, ReadInfo *found) {
    const char *name = printable.c_str();
    if (answer.rv != SCARD_S_SUCCESS) {
        // Pulled away while asked, or a reader that lost it.
        DebugPrint("reader \"%s\": %s, SCardTransmit: %s (0x%08lX): passed over", name, kind.Name(),
                   ResultName(answer.rv), static_cast<unsigned long>(answer.rv));
        found->Failed(printable, ReasonFor(answer.rv));
    } else if (parsed.status_ok) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of %lu bytes, %s: passed over", name,
                   kind.Name(), static_cast<unsigned long>(parsed.uid_length),
                   UidProblem(parsed.verdict));
        found->Uid(printable, answer.bytes, parsed.uid_length, parsed.verdict, 0);
    } else if (answer.length >= 2) {
        const BYTE sw1 = answer.bytes[answer.length - 2];
        const BYTE sw2 = answer.bytes[answer.length - 1];
        DebugPrint("reader \"%s\": %s, answered %02X %02X: passed over", name, kind.Name(), sw1,
                   sw2);
        found->StatusWord(printable, sw1, sw2);
    } else {
        DebugPrint("reader \"%s\": %s, answered %lu byte(s): passed over", name, kind.Name(),
                   static_cast<unsigned long>(answer.length));
        found->Failed(printable, PREADCARD_REASON_NO_ANSWER);  // nothing that holds a status word
    }
}

// Whether a read passes over the reader of these state bits unconnected,
// said on the debug output; a card held by another program is a failure
// in `survey`.
bool PassedOver(DWORD bits, CardKind kind, const std::string &name, Survey *survey) {
    const char *reader = name.c_str();
    switch (StateOf(bits)) {
        case PREADCARD_STATE_GONE:
            // Unplugged since it was listed: no card of ours, and no
            // connect that could only fail.
            DebugPrint("reader \"%s\": gone since it was listed: passed over", reader);
            return true;
        case PREADCARD_STATE_UNAVAILABLE:
            // The service cannot tell its state (a stuck reader, or one
            // being set up or taken away): a connect would fail.
            DebugPrint("reader \"%s\": its state is unavailable: passed over", reader);
            return true;
        case PREADCARD_STATE_EMPTY:
            DebugPrint("reader \"%s\": no card", reader);
            return true;
        default:
            break;
    }
    if ((bits & SCARD_STATE_MUTE) != 0) {
        DebugPrint("reader \"%s\": a mute card: passed over", reader);
        return true;
    }
    if ((bits & SCARD_STATE_PRESENT) != 0 && kind.known && !kind.contactless) {
        DebugPrint("reader \"%s\": contact card (by its ATR): passed over", reader);
        return true;
    }
    if (StateOf(bits) == PREADCARD_STATE_CARD_HELD) {
        // A contactless card (or one of unknown ATR) that another program
        // holds for itself: not a card that is not there.
        DebugPrint("reader \"%s\": %s held by another program: passed over", reader, kind.Name());
        ReadInfo held;
        held.Failed(name, PREADCARD_REASON_CARD_HELD);
        survey->Bad(kind.contactless, held);
        return true;
    }
    return false;
}

class PcscReader : public Backend {
  public:
    // `name_part` (UTF-8) chooses the reader of that whole name, else the
    // first whose name contains it; empty means every reader.
    explicit PcscReader(std::string name_part) : name_part_(std::move(name_part)) {}
    ~PcscReader() override;

    bool Open(int32_t *port) override;
    void Read(ReadInfo *info) override;
    bool Close() override;
    bool List(std::vector<ReaderEntry> *entries, int32_t *reason) override;
    bool ReadOne(const std::string &setting, ReadInfo *info) override;
    bool Wait(uint32_t timeout_ms) override;
    void Cancel() override;

  private:
    LONG EstablishContext();
    void ReleaseContext();
    // The readers that the setting covers, listed afresh (none is no
    // failure); a context lost with its service is made again once.
    LONG ListChosen(std::vector<Name> *chosen);
    // Takes the states of `readers` and of the readers' number as they
    // are now into wait_: the next Wait waits for a change from them.
    LONG TakeStates(const std::vector<Name> &readers, std::vector<ReaderState> *states);
    // Of the listed readers, those that the setting lets a read ask; with
    // `only` (UTF-8), that one reader alone where the setting covers it.
    std::vector<Name> Chosen(const std::vector<Name> &all, const std::string *only) const;
    // A read of the chosen readers (`only` as for Chosen), from `state`.
    void ReadChosen(const std::string *only, ReadState *state, ReadInfo *info);
    // Asks the chosen readers' states and the number of readers at once;
    // where the readers changed, lists them again and asks again. Returns
    // the result that ends the read (a lost context, no list, no reader);
    // `states_known` is false where the service could not tell the states.
    LONG AskStates(const std::string *only, ReadState *state, std::vector<Name> *chosen,
                   std::vector<ReaderState> *states, bool *states_known);
    // One ask of the chosen readers' states (AskStates' loop): sets
    // `done` when it ends the ask, with the result that ends it.
    LONG AskStatesOnce(const std::string *only, ReadState *state, bool listed,
                       std::vector<Name> *chosen, std::vector<ReaderState> *states,
                       bool *states_known, bool *done);
    // Asks for the readers' states and asks each that may hold a card of
    // ours; returns the result that stopped it (success once every reader
    // was asked or one gave a number).
    LONG AskReaders(const std::string *only, ReadState *state, Survey *survey);
    // Asks one reader (`name` is its name for the debug lines), whose
    // card's kind its state told (or not); returns a result only when the
    // context is lost.
    LONG AskReader(const Name &reader, const std::string &name, CardKind kind, Survey *survey);
    // SCardGetStatusChange from `states` for up to `timeout_ms`, until a
    // change or Cancel (SCARD_E_CANCELLED).
    LONG WaitForChange(uint32_t timeout_ms, std::vector<ReaderState> *states);
    // Ends a wait that cannot wait on a change: after a pause (which Cancel
    // ends), the caller looks again.
    bool LookAgainSoon(uint32_t timeout_ms);

    const std::string name_part_;
    std::vector<Name> readers_;  // every reader, as last listed
    ReadState read_;
    WaitState wait_;
    bool open_ = false;
    // The context, which Cancel reads from another thread: changed and
    // read under context_lock_.
    LibraryLock context_lock_;
    SCARDCONTEXT context_ = 0;
    bool has_context_ = false;
    Pause pause_;  // also holds a Cancel that no wait has ended yet
};

PcscReader::~PcscReader() {
    ReleaseContext();
}

LONG PcscReader::EstablishContext() {
    SCARDCONTEXT context = 0;
    const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardEstablishContext", rv);
        return rv;
    }
    std::lock_guard<LibraryLock> hold(context_lock_);
    context_ = context;
    has_context_ = true;
    return rv;
}

void PcscReader::ReleaseContext() {
    {
        std::lock_guard<LibraryLock> hold(context_lock_);
        if (has_context_) {
            const LONG rv = SCardReleaseContext(context_);
            if (rv != SCARD_S_SUCCESS) {
                DebugLog("SCardReleaseContext", rv);
            }
            has_context_ = false;
        }
    }
    read_.reader_count = 0;  // a new context lists the readers at its first read
}

void PcscReader::Cancel() {
    pause_.Cancel();
    std::lock_guard<LibraryLock> hold(context_lock_);
    if (has_context_) {
        const LONG rv = SCardCancel(context_);
        if (rv != SCARD_S_SUCCESS) {
            DebugLog("SCardCancel", rv);
        }
    }
}

std::vector<Name> PcscReader::Chosen(const std::vector<Name> &all, const std::string *only) const {
    std::vector<Name> chosen;
    const auto named = [](const Name &reader, const std::string &text) {
        return Printable(reader) == text;
    };
    const auto whole = std::find_if(all.begin(), all.end(),
                                    [&](const Name &reader) { return named(reader, name_part_); });
    if (name_part_.empty()) {
        chosen = all;
    } else if (whole != all.end()) {
        chosen = {*whole};  // a whole name is that reader, whatever comes before it
    } else {
        for (const Name &reader : all) {
            if (Printable(reader).find(name_part_) != std::string::npos) {
                chosen = {reader};
                break;
            }
        }
    }
    if (only != nullptr) {
        const auto one = std::find_if(chosen.begin(), chosen.end(),
                                      [&](const Name &reader) { return named(reader, *only); });
        chosen = one != chosen.end() ? std::vector<Name>{*one} : std::vector<Name>{};
    }
    return chosen;
}

bool PcscReader::Open(int32_t *port) {
    LONG rv = EstablishContext();
    if (rv == SCARD_S_SUCCESS) {
        rv = ListReaders(context_, &readers_);
    }
    if (rv != SCARD_S_SUCCESS) {
        *port = PortFailureFor(rv);
        if (*port == PREADCARD_SERVICE_REFUSED) {
            DebugPrint("%s", kServiceRefused);
        }
        ReleaseContext();
        return false;
    }
    const std::vector<Name> chosen = Chosen(readers_, nullptr);
    if (chosen.empty()) {
        *port = readers_.empty() ? PREADCARD_NO_READER : PREADCARD_NO_MATCHING_READER;
        ReleaseContext();
        return false;
    }
    // The first reader that a read asks, by its number in the list.
    const size_t index = static_cast<size_t>(
        std::find(readers_.begin(), readers_.end(), chosen.front()) - readers_.begin());
    *port = PREADCARD_PORT_FIRST_PCSC_READER + static_cast<int32_t>(index);
    read_.first_reader = Printable(chosen.front());
    open_ = true;
    return true;
}

void PcscReader::Read(ReadInfo *info) {
    ReadChosen(nullptr, &read_, info);
}

void PcscReader::ReadChosen(const std::string *only, ReadState *state, ReadInfo *info) {
    Survey survey;
    LONG rv =
        has_context_ ? AskReaders(only, state, &survey) : static_cast<LONG>(SCARD_E_INVALID_HANDLE);
    if (ContextLost(rv)) {
        // The service stopped or restarted since the context was made (on
        // Windows it stops with the last reader): a new context, once.
        DebugPrint("the PC/SC context is gone with its service; making a new one");
        ReleaseContext();
        state->reader_count = 0;
        survey = Survey();
        rv = EstablishContext();
        if (rv == SCARD_S_SUCCESS) {
            rv = AskReaders(only, state, &survey);
        }
    }
    if (rv != SCARD_S_SUCCESS) {
        // No reader could be listed, or the chosen one is gone.
        info->Failed(state->first_reader, ReasonFor(rv));  // ReasonFor names a lost context too
    } else if (survey.found) {
        *info = survey.read;
    } else if (survey.failed) {
        *info = survey.first_bad;
    } else {
        info->NoCard(state->first_reader);  // no reader holds a card of ours
    }
    info->backend = PREADCARD_BACKEND_PCSC;
}

LONG PcscReader::AskStates(const std::string *only, ReadState *state, std::vector<Name> *chosen,
                           std::vector<ReaderState> *states, bool *states_known) {
    *states_known = false;
    bool listed = false;
    // Where the service does not tell the number of readers (or the first
    // read after the open has not asked yet), the list is made at every read.
    if (state->reader_count == 0) {
        listed = true;
        if (const LONG rv = ListReaders(context_, &readers_); rv != SCARD_S_SUCCESS) {
            return rv;
        }
    }
    for (;;) {
        bool done = false;
        const LONG rv = AskStatesOnce(only, state, listed, chosen, states, states_known, &done);
        if (done) {
            return rv;
        }
        // Plugged in, unplugged or swapped since the list, or the setting's
        // reader, not there at the last list: listed again, asked again.
        listed = true;
        if (const LONG list_rv = ListReaders(context_, &readers_); list_rv != SCARD_S_SUCCESS) {
            return list_rv;
        }
    }
}

LONG PcscReader::AskStatesOnce(const std::string *only, ReadState *state, bool listed,
                               std::vector<Name> *chosen, std::vector<ReaderState> *states,
                               bool *states_known, bool *done) {
    *done = true;
    *chosen = Chosen(readers_, only);
    if (chosen->empty() && listed) {
        if (name_part_.empty() && only == nullptr) {
            DebugPrint("no PC/SC reader");
        } else {
            DebugPrint("no PC/SC reader's name contains \"%s\"",
                       (only != nullptr ? *only : name_part_).c_str());
        }
        return SCARD_E_UNKNOWN_READER;
    }
    // Every reader's state and ATR at once, without a connect: a zero
    // timeout, and a state unknown to us, which the service answers at
    // once; last, the number of readers as the service told it before.
    *states = StateArray(*chosen, nullptr, state->reader_count << 16);
    const LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, 0, states->data(),
                                                          static_cast<DWORD>(states->size()));
    const DWORD count = ReaderCountOf(states->back().dwEventState);
    states->pop_back();
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardGetStatusChange", rv);
        state->reader_count = 0;  // the next read lists the readers again
        if (ContextLost(rv)) {
            return rv;
        }
        if (chosen->empty()) {
            *done = false;  // the setting's reader was not there: the list tells if it is now
            return rv;
        }
        state->first_reader = Printable(chosen->front());
        return SCARD_S_SUCCESS;  // then every reader is connected to
    }
    const bool vanished = std::any_of(states->begin(), states->end(), [](const ReaderState &s) {
        return StateOf(s.dwEventState) == PREADCARD_STATE_GONE;
    });
    if (listed || (count == state->reader_count && !vanished && !chosen->empty())) {
        if (listed) {
            state->reader_count = count;  // 0 where the service does not tell it
        }
        state->first_reader = Printable(chosen->front());
        *states_known = true;
        return SCARD_S_SUCCESS;
    }
    // A swap keeps the number, and the listed reader answers as unknown.
    DebugPrint("the readers changed since they were listed (%lu, now %lu): listing them again",
               static_cast<unsigned long>(state->reader_count), static_cast<unsigned long>(count));
    // Told before the list: a reader plugged in meanwhile shows next time.
    state->reader_count = count;
    *done = false;
    return SCARD_S_SUCCESS;
}

LONG PcscReader::AskReaders(const std::string *only, ReadState *state, Survey *survey) {
    std::vector<Name> readers;
    std::vector<ReaderState> states;
    bool states_known = false;
    const LONG rv = AskStates(only, state, &readers, &states, &states_known);
    if (rv != SCARD_S_SUCCESS) {
        return rv;
    }
    for (size_t i = 0; i < readers.size() && !survey->found; ++i) {
        const std::string name = Printable(readers[i]);
        CardKind kind;
        if (states_known) {
            const ReaderState &reader_state = states[i];
            kind = KindOfAtr(reader_state.rgbAtr,
                             std::min<DWORD>(reader_state.cbAtr, sizeof(reader_state.rgbAtr)));
            if (PassedOver(reader_state.dwEventState, kind, name, survey)) {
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

LONG PcscReader::AskReader(const Name &reader, const std::string &printable, CardKind kind,
                           Survey *survey) {
    const char *name = printable.c_str();
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG rv =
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
    const Answer answer = AskUid(card, protocol, name);
    // Only a UID followed by 90 00 may be a card number.
    const GetDataAnswer parsed = answer.rv == SCARD_S_SUCCESS
                                     ? ParseGetDataAnswer(answer.bytes, answer.length)
                                     : GetDataAnswer();
    const bool read = parsed.verdict == UidVerdict::kNumber;
    // The ATR decides only what a bad answer means; the state gave it
    // unless the service could not tell.
    if (!kind.known && ((!read && !ContextLost(answer.rv)) || DebugEnabled())) {
        kind = KindOf(card);
    }
    const LONG disconnect_rv = SCardDisconnect(card, SCARD_LEAVE_CARD);
    if (disconnect_rv != SCARD_S_SUCCESS) {
        DebugLog("SCardDisconnect", disconnect_rv);
    }
    if (ContextLost(answer.rv)) {
        DebugLog("SCardTransmit", answer.rv);
        return answer.rv;
    }
    ReadInfo found;
    if (read) {
        DebugPrint("reader \"%s\": %s, 90 00 with a UID of 4 bytes: read", name, kind.Name());
        found.Uid(printable, answer.bytes, parsed.uid_length, parsed.verdict, parsed.number);
        survey->found = true;
        survey->read = found;
        return SCARD_S_SUCCESS;
    }
    Unread(answer, parsed, printable, kind, &found);
    survey->Bad(kind.contactless, found);
    return SCARD_S_SUCCESS;
}

bool PcscReader::Close() {
    const bool was_open = open_;
    open_ = false;
    ReleaseContext();
    return was_open;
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
    *chosen = rv == SCARD_S_SUCCESS ? Chosen(readers_, nullptr) : std::vector<Name>();
    return rv;
}

LONG PcscReader::TakeStates(const std::vector<Name> &readers, std::vector<ReaderState> *states) {
    wait_ = WaitState();
    wait_.readers = readers;
    *states = StateArray(wait_.readers, nullptr, SCARD_STATE_UNAWARE);
    LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, 0, states->data(),
                                                    static_cast<DWORD>(states->size()));
    if (rv == static_cast<LONG>(SCARD_E_TIMEOUT)) {
        rv = SCARD_S_SUCCESS;  // nothing to tell beyond what was known
    }
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardGetStatusChange", rv);
        wait_ = WaitState();  // the next Wait takes them itself
        return rv;
    }
    for (size_t i = 0; i < wait_.readers.size(); ++i) {
        wait_.states.push_back(Settled((*states)[i].dwEventState));
    }
    wait_.pnp = Settled(states->back().dwEventState);
    wait_.taken = true;
    states->pop_back();
    return rv;
}

bool PcscReader::List(std::vector<ReaderEntry> *entries, int32_t *reason) {
    std::vector<Name> chosen;
    const LONG rv = ListChosen(&chosen);
    if (rv != SCARD_S_SUCCESS) {
        wait_ = WaitState();
        *reason = ReasonFor(rv);
        return false;
    }
    std::vector<ReaderState> states;
    const LONG states_rv = TakeStates(chosen, &states);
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
        // Its port value: its number in the whole list, as an open of it
        // alone gives it.
        const auto index =
            std::find(readers_.begin(), readers_.end(), chosen[i]) - readers_.begin();
        entries->push_back({"pcsc:" + name, name, PREADCARD_BACKEND_PCSC, state,
                            PREADCARD_PORT_FIRST_PCSC_READER + static_cast<int32_t>(index)});
    }
    return true;
}

bool PcscReader::ReadOne(const std::string &setting, ReadInfo *info) {
    static const std::string kPrefix = "pcsc:";
    if (setting.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    // A read state of its own: what it learns of the one reader is not
    // what a read of them all goes on from.
    const std::string name = setting.substr(kPrefix.size());
    ReadState one = read_;
    one.first_reader = name;
    ReadChosen(&name, &one, info);
    return true;
}

bool PcscReader::LookAgainSoon(uint32_t timeout_ms) {
    return pause_.Sleep(std::min<uint32_t>(timeout_ms, PREADCARD_POLL_MS));
}

LONG PcscReader::WaitForChange(uint32_t timeout_ms, std::vector<ReaderState> *states) {
    // In slices: SCardCancel ends only a wait that has begun, so a Cancel
    // that comes just before one begins is seen at the slice's end.
    constexpr uint32_t kSliceMs = 1000;
    const bool endless = timeout_ms == 0xFFFFFFFFu;  // INFINITE
    uint32_t left = timeout_ms;
    for (;;) {
        const uint32_t slice = std::min(left, kSliceMs);
        const LONG rv = PREADCARD_SCARD(SCardGetStatusChange)(context_, slice, states->data(),
                                                              static_cast<DWORD>(states->size()));
        if (pause_.Cancelled()) {
            return SCARD_E_CANCELLED;
        }
        if (rv != static_cast<LONG>(SCARD_E_TIMEOUT) || (!endless && left <= slice)) {
            return rv;
        }
        left -= endless ? 0 : slice;
    }
}

bool PcscReader::Wait(uint32_t timeout_ms) {
    if (pause_.Cancelled()) {
        return false;
    }
    // A reader plugged in or unplugged since the list (the pseudo-reader
    // tells only of changes while the wait runs, on pcsc-lite); the
    // service away at the last look, perhaps back now.
    std::vector<Name> chosen;
    const bool had_context = has_context_;
    if (ListChosen(&chosen) != SCARD_S_SUCCESS) {
        return LookAgainSoon(timeout_ms);  // not at once: a failing list would spin
    }
    if (!had_context || (wait_.taken && chosen != wait_.readers)) {
        return true;
    }
    if (!wait_.taken) {
        // Never listed (or the states could not be taken): from now.
        std::vector<ReaderState> taken;
        if (TakeStates(chosen, &taken) != SCARD_S_SUCCESS) {
            return LookAgainSoon(timeout_ms);
        }
    }
    std::vector<ReaderState> states = StateArray(wait_.readers, &wait_.states, wait_.pnp);
    const LONG rv = WaitForChange(timeout_ms, &states);
    if (rv == static_cast<LONG>(SCARD_E_TIMEOUT) || rv == static_cast<LONG>(SCARD_E_CANCELLED)) {
        return false;
    }
    if (rv != SCARD_S_SUCCESS) {
        DebugLog("SCardGetStatusChange", rv);
        if (ContextLost(rv)) {
            ReleaseContext();  // the next list tells the service gone
            return true;
        }
        // Not a change that can be waited on: the caller looks again, not
        // at once.
        LookAgainSoon(timeout_ms);
        return true;
    }
    for (size_t i = 0; i < wait_.readers.size(); ++i) {
        wait_.states[i] = Settled(states[i].dwEventState);
    }
    wait_.pnp = Settled(states.back().dwEventState);
    return true;
}

}  // namespace

std::unique_ptr<Backend> MakePcscReader(const std::string &name_part) {
    return std::make_unique<PcscReader>(name_part);
}

}  // namespace preadcard
