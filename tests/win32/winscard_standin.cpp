// A scripted winscard.dll for the Windows PC/SC path under Wine, whose own
// winscard.dll is a stub. It answers as Windows' Smart Card service does,
// not as pcsc-lite does: an empty contactless reader refuses a connect with
// SCARD_W_REMOVED_CARD; SCardGetStatusChange gives each reader's state with
// the count of card events in the upper 16 bits; the ANSI entry points give
// a name outside the ANSI code page back with "?" in it. ZELVIK_WINSCARD
// sets the scene:
//   noservice   no service (SCardEstablishContext fails)
//   noreader    the service runs without readers
//   READER|READER|...  readers in list order, each CONTENTS or NAME=CONTENTS
//               (unnamed: "Zelvik Test Reader N"), where CONTENTS is
//     empty               no card
//     card:UID            a contactless card (ATR 3B 8F 80 01 ...) whose
//                         GET DATA answers UID 90 00
//     contact:ATR:ANSWER  a card with this ATR that answers GET DATA with
//                         ANSWER (all hex), such as a TPM's virtual card
//     held:ATR            a card with this ATR that another program holds
//                         for itself: its state says so (EXCLUSIVE), and a
//                         connect answers SCARD_E_SHARING_VIOLATION
//     mute                a card that does not answer its reset: its state
//                         says MUTE, with no ATR, and a connect answers
//                         SCARD_W_UNRESPONSIVE_CARD
//     reset:UID           a contactless card that another program has reset:
//                         each connection's first transmit answers
//                         SCARD_W_RESET_CARD until SCardReconnect
//     lifted:UID          the same, but lifted meanwhile: SCardReconnect
//                         answers SCARD_W_REMOVED_CARD
//     errors:CODE,...     each connect fails with the next code (hex), and
//                         once they are used up the reader is empty (its
//                         state says a contactless card until then)
//     gone                listed, but unplugged before its state is asked:
//                         its state says UNKNOWN, CHANGED and IGNORE, and a
//                         connect answers SCARD_E_UNKNOWN_READER
//     unavailable         a reader whose state the service cannot tell
//                         (stuck): its state says UNAVAILABLE, and a connect
//                         answers SCARD_E_READER_UNAVAILABLE
//     overlong:UID        a contactless card whose GET DATA answer comes
//                         back with a length beyond the caller's buffer, as
//                         a broken service could report it
// ZELVIK_WINSCARD_STOPPED names a file: once it exists the service has
// restarted, and every context made before answers SCARD_E_SERVICE_STOPPED
// to everything while a new context works (ZELVIK_WINSCARD_STOPPED_RESULT,
// in hex, answers another result instead: 6, ERROR_INVALID_HANDLE, is what
// Windows documents for a context whose resource manager shut down).
// ZELVIK_WINSCARD_AFTER is the scene once it has restarted, such as
// "noreader": Windows stops the service with the last reader unplugged.
// ZELVIK_WINSCARD_PLUGGED names a file: once it exists, readers have been
// plugged in or unplugged with the service running on, and the scene is
// ZELVIK_WINSCARD_AFTER's.
// The pseudo-reader "\\?PnP?\Notification" answers as Windows does: the
// number of readers in the upper 16 bits of its state, and CHANGED where
// that differs from the number in the caller's current state.
// ZELVIK_WINSCARD_LISTS names a file that each SCardListReaders appends a
// line to, so that a test sees how often the readers were listed.
// ZELVIK_WINSCARD_SURVEY, in hex, is SCardGetStatusChange's result, which
// then tells no states.
// ZELVIK_WINSCARD_CONNECTS names a file that each SCardConnect appends its
// reader's name to (UTF-8, one a line), so that a test sees which readers
// were connected to.
// Declared here, not from winscard.h, whose declarations are imports.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef ULONG_PTR SCARDCONTEXT_;
typedef ULONG_PTR SCARDHANDLE_;

struct IoRequest {
    DWORD protocol;
    DWORD length;
};

// SCARD_READERSTATEW and SCARD_READERSTATEA.
template <typename Char>
struct ReaderState {
    const Char *reader;
    void *user_data;
    DWORD current_state;
    DWORD event_state;
    DWORD atr_length;
    BYTE atr[36];
};

constexpr LONG kSuccess = 0;
constexpr LONG kInvalidHandle = static_cast<LONG>(0x80100003);
constexpr LONG kInsufficientBuffer = static_cast<LONG>(0x80100008);
constexpr LONG kUnknownReader = static_cast<LONG>(0x80100009);
constexpr LONG kTimeout = static_cast<LONG>(0x8010000A);
constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr LONG kSharingViolation = static_cast<LONG>(0x8010000B);
constexpr LONG kNoService = static_cast<LONG>(0x8010001D);
constexpr LONG kServiceStopped = static_cast<LONG>(0x8010001E);
constexpr LONG kNoReaders = static_cast<LONG>(0x8010002E);
constexpr LONG kReaderUnavailable = static_cast<LONG>(0x80100017);
constexpr LONG kUnresponsiveCard = static_cast<LONG>(0x80100066);
constexpr LONG kResetCard = static_cast<LONG>(0x80100068);
constexpr LONG kRemovedCard = static_cast<LONG>(0x80100069);
constexpr DWORD kAutoAllocate = static_cast<DWORD>(-1);
constexpr DWORD kProtocolT1 = 2;
constexpr DWORD kStateSpecific = 6;  // SCARD_SPECIFIC, SCardStatus's state
// SCardGetStatusChange's state bits.
constexpr DWORD kStateChanged = 0x0002;
constexpr DWORD kStateEmpty = 0x0010;
constexpr DWORD kStatePresent = 0x0020;
constexpr DWORD kStateExclusive = 0x0080;
constexpr DWORD kStateInUse = 0x0100;
constexpr DWORD kStateMute = 0x0200;
constexpr DWORD kStateIgnore = 0x0001;
constexpr DWORD kStateUnknown = 0x0004;
constexpr DWORD kStateUnavailable = 0x0008;
constexpr DWORD kOneCardEvent = 0x00010000;  // the event count, upper 16 bits

using Bytes = std::vector<BYTE>;

// A MIFARE Classic 1K as a PC/SC contactless reader shows it.
const Bytes kContactlessAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                               0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

enum class Kind { kEmpty, kCard, kHeld, kMute, kErrors, kGone, kUnavailable };

struct Reader {
    std::wstring name;
    Kind kind = Kind::kEmpty;
    Bytes atr;
    Bytes answer;              // to GET DATA
    std::vector<LONG> errors;  // the next connects' results
    bool reset = false;        // each connection starts reset
    bool lifted = false;       // and the card is gone at the reconnect
    bool overlong = false;     // its answer's length is reported beyond the buffer
};

std::wstring Variable(const wchar_t *name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value, length) : std::wstring();
}

Bytes Hex(const std::wstring &text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<BYTE>(std::wcstoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

std::vector<std::wstring> Split(const std::wstring &text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::wstring::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool ServiceRestarted();
bool ReadersPlugged();

// A scene's readers.
std::vector<Reader> ParseScene(const std::wstring &scene) {
    std::vector<Reader> list;
    if (scene.empty() || scene == L"noservice" || scene == L"noreader") {
        return list;
    }
    for (const std::wstring &item : Split(scene, L'|')) {
        Reader reader;
        const size_t equals = item.find(L'=');
        reader.name = equals != std::wstring::npos
                          ? item.substr(0, equals)
                          : L"Zelvik Test Reader " + std::to_wstring(list.size());
        const std::wstring contents = equals != std::wstring::npos ? item.substr(equals + 1) : item;
        const std::vector<std::wstring> fields = Split(contents, L':');
        const std::wstring &what = fields[0];
        if ((what == L"card" || what == L"reset" || what == L"lifted" || what == L"overlong") &&
            fields.size() == 2) {
            reader.kind = Kind::kCard;
            reader.atr = kContactlessAtr;
            reader.answer = Hex(fields[1]);
            reader.answer.insert(reader.answer.end(), {0x90, 0x00});
            reader.reset = what == L"reset" || what == L"lifted";
            reader.lifted = what == L"lifted";
            reader.overlong = what == L"overlong";
        } else if (what == L"contact" && fields.size() == 3) {
            reader.kind = Kind::kCard;
            reader.atr = Hex(fields[1]);
            reader.answer = Hex(fields[2]);
        } else if (what == L"held" && fields.size() == 2) {
            reader.kind = Kind::kHeld;
            reader.atr = Hex(fields[1]);
        } else if (what == L"mute") {
            reader.kind = Kind::kMute;
        } else if (what == L"gone") {
            reader.kind = Kind::kGone;
        } else if (what == L"unavailable") {
            reader.kind = Kind::kUnavailable;
        } else if (what == L"errors" && fields.size() == 2) {
            reader.kind = Kind::kErrors;
            reader.atr = kContactlessAtr;
            for (const std::wstring &code : Split(fields[1], L',')) {
                reader.errors.push_back(static_cast<LONG>(std::wcstoul(code.c_str(), nullptr, 16)));
            }
        }
        list.push_back(reader);
    }
    return list;
}

// The scene, read once; ZELVIK_WINSCARD_AFTER's once the service has
// restarted, where it is set.
std::vector<Reader> &Readers() {
    static std::vector<Reader> before = ParseScene(Variable(L"ZELVIK_WINSCARD"));
    static std::vector<Reader> after = ParseScene(Variable(L"ZELVIK_WINSCARD_AFTER"));
    const bool changed = ServiceRestarted() || ReadersPlugged();
    return changed && !Variable(L"ZELVIK_WINSCARD_AFTER").empty() ? after : before;
}

Reader *FindReader(const std::wstring &name) {
    for (Reader &reader : Readers()) {
        if (reader.name == name) {
            return &reader;
        }
    }
    return nullptr;
}

// Windows' ANSI entry points: names through the ANSI code page, with "?"
// for what it lacks.
std::string Ansi(const std::wstring &wide) {
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &ansi[0], length, nullptr, nullptr);
    return ansi;
}

std::wstring FromAnsi(const char *ansi) {
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length - 1 : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, &wide[0], length);
    return wide;
}

// The list as SCardListReaders gives it: names, each ending in NUL, and a
// NUL after the last.
std::wstring ReaderNames() {
    std::wstring names;
    for (const Reader &reader : Readers()) {
        names += reader.name;
        names += L'\0';
    }
    return names + L'\0';
}

bool FileExists(const std::wstring &path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ServiceRestarted() {
    return FileExists(Variable(L"ZELVIK_WINSCARD_STOPPED"));
}

bool ReadersPlugged() {
    return FileExists(Variable(L"ZELVIK_WINSCARD_PLUGGED"));
}

// Contexts count up from 0x5A00; those made before the restart are dead.
// Card handles count up from 0xCA00, one per connect.
ULONG_PTR g_next_context = 0x5A00;
ULONG_PTR g_first_live_context = 0x5A00;
bool g_restart_seen = false;
ULONG_PTR g_next_card = 0xCA00;

struct Connection {
    SCARDHANDLE_ handle;
    size_t reader;
    bool reset;  // the next transmit answers SCARD_W_RESET_CARD
};
std::vector<Connection> g_cards;

LONG CheckContext(SCARDCONTEXT_ context) {
    if (!g_restart_seen && ServiceRestarted()) {
        g_restart_seen = true;
        g_first_live_context = g_next_context;
    }
    if (context < 0x5A00 || context >= g_next_context) {
        return kInvalidHandle;
    }
    if (context >= g_first_live_context) {
        return kSuccess;
    }
    const std::wstring result = Variable(L"ZELVIK_WINSCARD_STOPPED_RESULT");
    return result.empty() ? kServiceStopped
                          : static_cast<LONG>(std::wcstoul(result.c_str(), nullptr, 16));
}

// Appends a line to the file that the variable names, if it is set.
void AppendLine(const wchar_t *variable, const std::wstring &text) {
    const std::wstring path = Variable(variable);
    if (path.empty()) {
        return;
    }
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::wstring line = text + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &utf8[0], size,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

Connection *FindConnection(SCARDHANDLE_ card) {
    for (Connection &connection : g_cards) {
        if (connection.handle == card) {
            return &connection;
        }
    }
    return nullptr;
}

LONG CopyOut(const void *data, DWORD size, BYTE *out, DWORD *out_length) {
    if (out_length == nullptr) {
        return kSuccess;
    }
    if (out != nullptr) {
        if (*out_length < size) {
            *out_length = size;
            return kInsufficientBuffer;
        }
        std::memcpy(out, data, size);
    }
    *out_length = size;
    return kSuccess;
}

// A multi-string in characters of Char: allocated for SCARD_AUTOALLOCATE
// (freed by SCardFreeMemory), or copied into the caller's buffer.
template <typename Char>
LONG CopyNames(const std::basic_string<Char> &names, Char *out, DWORD *length) {
    if (*length == kAutoAllocate) {
        Char *copy = static_cast<Char *>(std::malloc(names.size() * sizeof(Char)));
        std::memcpy(copy, names.data(), names.size() * sizeof(Char));
        *reinterpret_cast<Char **>(out) = copy;
        *length = static_cast<DWORD>(names.size());
        return kSuccess;
    }
    if (out != nullptr) {
        if (*length < names.size()) {
            *length = static_cast<DWORD>(names.size());
            return kInsufficientBuffer;
        }
        std::memcpy(out, names.data(), names.size() * sizeof(Char));
    }
    *length = static_cast<DWORD>(names.size());
    return kSuccess;
}

LONG ListReaders(SCARDCONTEXT_ context) {
    if (const LONG rv = CheckContext(context); rv != kSuccess) {
        return rv;
    }
    AppendLine(L"ZELVIK_WINSCARD_LISTS", L"listed");
    return Readers().empty() ? kNoReaders : kSuccess;
}

LONG Connect(SCARDCONTEXT_ context, const std::wstring &name, SCARDHANDLE_ *card, DWORD *protocol) {
    if (const LONG rv = CheckContext(context); rv != kSuccess) {
        return rv;
    }
    AppendLine(L"ZELVIK_WINSCARD_CONNECTS", name);
    Reader *reader = FindReader(name);
    if (reader == nullptr) {
        return kUnknownReader;
    }
    switch (reader->kind) {
        case Kind::kGone:
            return kUnknownReader;
        case Kind::kUnavailable:
            return kReaderUnavailable;
        case Kind::kEmpty:
            return kRemovedCard;  // Windows' answer for an empty contactless reader
        case Kind::kHeld:
            return kSharingViolation;
        case Kind::kMute:
            return kUnresponsiveCard;
        case Kind::kErrors: {
            if (reader->errors.empty()) {
                return kRemovedCard;
            }
            const LONG rv = reader->errors.front();
            reader->errors.erase(reader->errors.begin());
            return rv;
        }
        case Kind::kCard:
            break;
    }
    *card = g_next_card++;
    *protocol = kProtocolT1;
    g_cards.push_back({*card, static_cast<size_t>(reader - Readers().data()), reader->reset});
    return kSuccess;
}

// What SCardGetStatusChange tells of a reader, without a connect.
template <typename Char>
void FillState(ReaderState<Char> *state, const Reader *reader) {
    state->atr_length = 0;
    if (reader == nullptr) {
        // Windows: "If this bit is set, then SCARD_STATE_CHANGED and
        // SCARD_STATE_IGNORE will also be set."
        state->event_state = kStateUnknown | kStateChanged | kStateIgnore;
        return;
    }
    DWORD bits = kStatePresent;
    switch (reader->kind) {
        case Kind::kGone:
            state->event_state = kStateUnknown | kStateChanged | kStateIgnore;
            return;
        case Kind::kUnavailable:
            state->event_state = kStateUnavailable;
            if (state->current_state != kStateUnavailable) {
                state->event_state |= kStateChanged;
            }
            return;
        case Kind::kEmpty:
            bits = kStateEmpty;
            break;
        case Kind::kHeld:
            bits |= kStateExclusive | kStateInUse;
            break;
        case Kind::kMute:
            bits |= kStateMute;
            break;
        case Kind::kErrors:
            bits = reader->errors.empty() ? kStateEmpty : kStatePresent;
            break;
        case Kind::kCard:
            break;
    }
    // CHANGED only where the caller knew another state, as Windows says it.
    state->event_state = kOneCardEvent | bits;
    if ((state->current_state & ~kStateChanged) != state->event_state) {
        state->event_state |= kStateChanged;
    }
    if ((bits & kStatePresent) != 0 && reader->kind != Kind::kMute) {
        state->atr_length = static_cast<DWORD>(reader->atr.size());
        std::memcpy(state->atr, reader->atr.data(), reader->atr.size());
    }
}

// A reader's name as the wide or the ANSI entry points give it.
std::wstring WideName(const wchar_t *name) {
    return name;
}
std::wstring WideName(const char *name) {
    return FromAnsi(name);
}

template <typename Char>
LONG GetStatusChange(SCARDCONTEXT_ context, DWORD timeout, ReaderState<Char> *states, DWORD count) {
    // As Windows does: at once when a state differs from the caller's, else
    // when one changes (a scene's file appears) or the time runs out.
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        if (const LONG rv = CheckContext(context); rv != kSuccess) {
            return rv;
        }
        const std::wstring survey = Variable(L"ZELVIK_WINSCARD_SURVEY");
        if (!survey.empty()) {
            return static_cast<LONG>(std::wcstoul(survey.c_str(), nullptr, 16));
        }
        for (DWORD i = 0; i < count; ++i) {
            const std::wstring name = WideName(states[i].reader);
            if (_wcsicmp(name.c_str(), L"\\\\?PnP?\\Notification") == 0) {
                const DWORD readers = static_cast<DWORD>(Readers().size());
                states[i].event_state = readers << 16;
                if (readers != states[i].current_state >> 16) {
                    states[i].event_state |= kStateChanged;
                }
                states[i].atr_length = 0;
                continue;
            }
            FillState(&states[i], FindReader(name));
        }
        for (DWORD i = 0; i < count; ++i) {
            if ((states[i].event_state & kStateChanged) != 0) {
                return kSuccess;
            }
        }
        if (timeout != kInfinite && GetTickCount64() >= deadline) {
            return kTimeout;
        }
        Sleep(50);
    }
}

LONG Status(SCARDHANDLE_ card, const std::wstring **name, DWORD *state, DWORD *protocol, BYTE *atr,
            DWORD *atr_length) {
    const Connection *connection = FindConnection(card);
    if (connection == nullptr) {
        return kInvalidHandle;
    }
    const Reader &reader = Readers()[connection->reader];
    if (connection->reset) {
        return kResetCard;
    }
    if (state != nullptr) {
        *state = kStateSpecific;
    }
    if (protocol != nullptr) {
        *protocol = kProtocolT1;
    }
    *name = &reader.name;
    return CopyOut(reader.atr.data(), static_cast<DWORD>(reader.atr.size()), atr, atr_length);
}

}  // namespace

extern "C" {

__declspec(dllexport) extern const IoRequest g_rgSCardT0Pci = {1, sizeof(IoRequest)};
__declspec(dllexport) extern const IoRequest g_rgSCardT1Pci = {kProtocolT1, sizeof(IoRequest)};

__declspec(dllexport) LONG WINAPI
    SCardEstablishContext(DWORD, const void *, const void *, SCARDCONTEXT_ *context) {
    if (Variable(L"ZELVIK_WINSCARD") == L"noservice") {
        return kNoService;
    }
    CheckContext(0);  // notices a restart before this context is made
    *context = g_next_context++;
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(SCARDCONTEXT_ context) {
    return CheckContext(context);
}

__declspec(dllexport) LONG WINAPI
    SCardListReadersW(SCARDCONTEXT_ context, const wchar_t *, wchar_t *readers, DWORD *length) {
    const LONG rv = ListReaders(context);
    return rv != kSuccess ? rv : CopyNames(ReaderNames(), readers, length);
}

__declspec(dllexport) LONG WINAPI
    SCardListReadersA(SCARDCONTEXT_ context, const char *, char *readers, DWORD *length) {
    const LONG rv = ListReaders(context);
    const std::wstring names = ReaderNames();
    return rv != kSuccess ? rv : CopyNames(Ansi(names), readers, length);
}

__declspec(dllexport) LONG WINAPI SCardFreeMemory(SCARDCONTEXT_, const void *memory) {
    std::free(const_cast<void *>(memory));
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT_ context, DWORD timeout,
                                                        ReaderState<wchar_t> *states, DWORD count) {
    return GetStatusChange(context, timeout, states, count);
}

__declspec(dllexport) LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT_ context, DWORD timeout,
                                                        ReaderState<char> *states, DWORD count) {
    return GetStatusChange(context, timeout, states, count);
}

__declspec(dllexport) LONG WINAPI SCardConnectW(SCARDCONTEXT_ context, const wchar_t *name, DWORD,
                                                DWORD, SCARDHANDLE_ *card, DWORD *protocol) {
    return Connect(context, name, card, protocol);
}

__declspec(dllexport) LONG WINAPI SCardConnectA(SCARDCONTEXT_ context, const char *name, DWORD,
                                                DWORD, SCARDHANDLE_ *card, DWORD *protocol) {
    return Connect(context, FromAnsi(name), card, protocol);
}

__declspec(dllexport) LONG WINAPI
    SCardReconnect(SCARDHANDLE_ card, DWORD, DWORD, DWORD, DWORD *protocol) {
    Connection *connection = FindConnection(card);
    if (connection == nullptr) {
        return kInvalidHandle;
    }
    if (Readers()[connection->reader].lifted) {
        return kRemovedCard;
    }
    connection->reset = false;
    *protocol = kProtocolT1;
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(SCARDHANDLE_ card, DWORD) {
    for (auto entry = g_cards.begin(); entry != g_cards.end(); ++entry) {
        if (entry->handle == card) {
            g_cards.erase(entry);
            return kSuccess;
        }
    }
    return kInvalidHandle;
}

__declspec(dllexport) LONG WINAPI
    SCardStatusW(SCARDHANDLE_ card, wchar_t *name, DWORD *name_length, DWORD *state,
                 DWORD *protocol, BYTE *atr, DWORD *atr_length) {
    const std::wstring *reader = nullptr;
    const LONG rv = Status(card, &reader, state, protocol, atr, atr_length);
    if (rv != kSuccess || name_length == nullptr) {
        return rv;
    }
    return CopyNames(*reader + L'\0' + L'\0', name, name_length);
}

__declspec(dllexport) LONG WINAPI
    SCardStatusA(SCARDHANDLE_ card, char *name, DWORD *name_length, DWORD *state, DWORD *protocol,
                 BYTE *atr, DWORD *atr_length) {
    const std::wstring *reader = nullptr;
    const LONG rv = Status(card, &reader, state, protocol, atr, atr_length);
    if (rv != kSuccess || name_length == nullptr) {
        return rv;
    }
    return CopyNames(Ansi(*reader) + '\0' + '\0', name, name_length);
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(SCARDHANDLE_ card, const IoRequest *, const BYTE *command, DWORD command_length,
                  IoRequest *, BYTE *answer, DWORD *answer_length) {
    const Connection *connection = FindConnection(card);
    if (connection == nullptr) {
        return kInvalidHandle;
    }
    if (connection->reset) {
        return kResetCard;
    }
    static const BYTE kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    Bytes reply = {0x6D, 0x00};  // instruction not supported
    const Reader &reader = Readers()[connection->reader];
    if (command_length == sizeof(kGetUid) && std::memcmp(command, kGetUid, sizeof(kGetUid)) == 0) {
        reply = reader.answer;
    }
    const LONG rv = CopyOut(reply.data(), static_cast<DWORD>(reply.size()), answer, answer_length);
    if (rv == kSuccess && reader.overlong && answer_length != nullptr) {
        *answer_length += 4096;  // beyond any buffer, as a broken service might say
    }
    return rv;
}

}  // extern "C"
