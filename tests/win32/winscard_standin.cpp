// A scripted winscard.dll for the Windows PC/SC path under Wine, whose own
// winscard.dll is a stub. It answers as Windows' Smart Card service does,
// not as pcsc-lite does: an empty contactless reader refuses a connect with
// SCARD_W_REMOVED_CARD. ZELVIK_WINSCARD sets the scene:
//   noservice   no service (SCardEstablishContext fails)
//   noreader    the service runs without readers
//   READER|READER|...  readers in list order, each CONTENTS or NAME=CONTENTS
//               (unnamed: "Zelvik Test Reader N"), where CONTENTS is
//     empty               no card
//     card:UID            a contactless card (ATR 3B 8F 80 01 ...) whose
//                         GET DATA answers UID 90 00
//     contact:ATR:ANSWER  a card with this ATR that answers GET DATA with
//                         ANSWER (all hex), such as a TPM's virtual card
//     errors:CODE,...     each connect fails with the next code (hex), and
//                         once they are used up the reader is empty
// ZELVIK_WINSCARD_STOPPED names a file: once it exists the service has
// restarted, and every context made before answers SCARD_E_SERVICE_STOPPED
// to everything while a new context works.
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

constexpr LONG kSuccess = 0;
constexpr LONG kInvalidHandle = static_cast<LONG>(0x80100003);
constexpr LONG kInsufficientBuffer = static_cast<LONG>(0x80100008);
constexpr LONG kUnknownReader = static_cast<LONG>(0x80100009);
constexpr LONG kNoService = static_cast<LONG>(0x8010001D);
constexpr LONG kServiceStopped = static_cast<LONG>(0x8010001E);
constexpr LONG kNoReaders = static_cast<LONG>(0x8010002E);
constexpr LONG kRemovedCard = static_cast<LONG>(0x80100069);
constexpr DWORD kAutoAllocate = static_cast<DWORD>(-1);
constexpr DWORD kProtocolT1 = 2;
constexpr DWORD kStateSpecific = 6;  // SCARD_SPECIFIC

using Bytes = std::vector<BYTE>;

// A MIFARE Classic 1K as a PC/SC contactless reader shows it.
const Bytes kContactlessAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                               0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

struct Reader {
    std::string name;
    bool has_card = false;
    Bytes atr;
    Bytes answer;              // to GET DATA
    std::vector<LONG> errors;  // the next connects' results
};

std::string Variable(const char *name) {
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length < sizeof(value) ? std::string(value, length) : std::string();
}

Bytes Hex(const std::string &text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The scene, read once.
std::vector<Reader> &Readers() {
    static std::vector<Reader> readers = [] {
        std::vector<Reader> list;
        const std::string scene = Variable("ZELVIK_WINSCARD");
        if (scene.empty() || scene == "noservice" || scene == "noreader") {
            return list;
        }
        for (const std::string &item : Split(scene, '|')) {
            Reader reader;
            const size_t equals = item.find('=');
            reader.name = equals != std::string::npos
                              ? item.substr(0, equals)
                              : "Zelvik Test Reader " + std::to_string(list.size());
            const std::string contents =
                equals != std::string::npos ? item.substr(equals + 1) : item;
            const std::vector<std::string> fields = Split(contents, ':');
            if (fields[0] == "card" && fields.size() == 2) {
                reader.has_card = true;
                reader.atr = kContactlessAtr;
                reader.answer = Hex(fields[1]);
                reader.answer.insert(reader.answer.end(), {0x90, 0x00});
            } else if (fields[0] == "contact" && fields.size() == 3) {
                reader.has_card = true;
                reader.atr = Hex(fields[1]);
                reader.answer = Hex(fields[2]);
            } else if (fields[0] == "errors" && fields.size() == 2) {
                for (const std::string &code : Split(fields[1], ',')) {
                    reader.errors.push_back(
                        static_cast<LONG>(std::strtoul(code.c_str(), nullptr, 16)));
                }
            }
            list.push_back(reader);
        }
        return list;
    }();
    return readers;
}

// The list as SCardListReaders gives it: names, each ending in NUL, and a
// NUL after the last.
std::string ReaderNames() {
    std::string names;
    for (const Reader &reader : Readers()) {
        names += reader.name;
        names += '\0';
    }
    return names + '\0';
}

bool ServiceRestarted() {
    const std::string path = Variable("ZELVIK_WINSCARD_STOPPED");
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Contexts count up from 0x5A00; those made before the restart are dead.
// Card handles count up from 0xCA00, one per connect.
ULONG_PTR g_next_context = 0x5A00;
ULONG_PTR g_first_live_context = 0x5A00;
bool g_restart_seen = false;
ULONG_PTR g_next_card = 0xCA00;
std::vector<std::pair<SCARDHANDLE_, size_t>> g_cards;  // handle, reader index

LONG CheckContext(SCARDCONTEXT_ context) {
    if (!g_restart_seen && ServiceRestarted()) {
        g_restart_seen = true;
        g_first_live_context = g_next_context;
    }
    if (context < 0x5A00 || context >= g_next_context) {
        return kInvalidHandle;
    }
    return context < g_first_live_context ? kServiceStopped : kSuccess;
}

const Reader *CardReader(SCARDHANDLE_ card) {
    for (const auto &entry : g_cards) {
        if (entry.first == card) {
            return &Readers()[entry.second];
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

}  // namespace

extern "C" {

__declspec(dllexport) extern const IoRequest g_rgSCardT0Pci = {1, sizeof(IoRequest)};
__declspec(dllexport) extern const IoRequest g_rgSCardT1Pci = {kProtocolT1, sizeof(IoRequest)};

__declspec(dllexport) LONG WINAPI
    SCardEstablishContext(DWORD, const void *, const void *, SCARDCONTEXT_ *context) {
    if (Variable("ZELVIK_WINSCARD") == "noservice") {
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
    SCardListReadersA(SCARDCONTEXT_ context, const char *, char *readers, DWORD *length) {
    if (const LONG rv = CheckContext(context); rv != kSuccess) {
        return rv;
    }
    if (Readers().empty()) {
        return kNoReaders;
    }
    const std::string names = ReaderNames();
    if (*length == kAutoAllocate) {
        char *copy = static_cast<char *>(std::malloc(names.size()));
        std::memcpy(copy, names.data(), names.size());
        *reinterpret_cast<char **>(readers) = copy;
        *length = static_cast<DWORD>(names.size());
        return kSuccess;
    }
    return CopyOut(names.data(), static_cast<DWORD>(names.size()),
                   reinterpret_cast<BYTE *>(readers), length);
}

__declspec(dllexport) LONG WINAPI SCardFreeMemory(SCARDCONTEXT_, const void *memory) {
    std::free(const_cast<void *>(memory));
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardConnectA(SCARDCONTEXT_ context, const char *name, DWORD,
                                                DWORD, SCARDHANDLE_ *card, DWORD *protocol) {
    if (const LONG rv = CheckContext(context); rv != kSuccess) {
        return rv;
    }
    std::vector<Reader> &readers = Readers();
    for (size_t i = 0; i < readers.size(); ++i) {
        Reader &reader = readers[i];
        if (reader.name != name) {
            continue;
        }
        if (!reader.errors.empty()) {
            const LONG rv = reader.errors.front();
            reader.errors.erase(reader.errors.begin());
            return rv;
        }
        if (!reader.has_card) {
            return kRemovedCard;  // Windows' answer for an empty contactless reader
        }
        *card = g_next_card++;
        *protocol = kProtocolT1;
        g_cards.emplace_back(*card, i);
        return kSuccess;
    }
    return kUnknownReader;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(SCARDHANDLE_ card, DWORD) {
    for (auto entry = g_cards.begin(); entry != g_cards.end(); ++entry) {
        if (entry->first == card) {
            g_cards.erase(entry);
            return kSuccess;
        }
    }
    return kInvalidHandle;
}

__declspec(dllexport) LONG WINAPI
    SCardStatusA(SCARDHANDLE_ card, char *name, DWORD *name_length, DWORD *state, DWORD *protocol,
                 BYTE *atr, DWORD *atr_length) {
    const Reader *reader = CardReader(card);
    if (reader == nullptr) {
        return kInvalidHandle;
    }
    if (state != nullptr) {
        *state = kStateSpecific;
    }
    if (protocol != nullptr) {
        *protocol = kProtocolT1;
    }
    const std::string names = reader->name + '\0' + '\0';
    const LONG rv = CopyOut(names.data(), static_cast<DWORD>(names.size()),
                            reinterpret_cast<BYTE *>(name), name_length);
    if (rv != kSuccess) {
        return rv;
    }
    return CopyOut(reader->atr.data(), static_cast<DWORD>(reader->atr.size()), atr, atr_length);
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(SCARDHANDLE_ card, const IoRequest *, const BYTE *command, DWORD command_length,
                  IoRequest *, BYTE *answer, DWORD *answer_length) {
    const Reader *reader = CardReader(card);
    if (reader == nullptr) {
        return kInvalidHandle;
    }
    static const BYTE kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    Bytes reply = {0x6D, 0x00};  // instruction not supported
    if (command_length == sizeof(kGetUid) && std::memcmp(command, kGetUid, sizeof(kGetUid)) == 0) {
        reply = reader->answer;
    }
    return CopyOut(reply.data(), static_cast<DWORD>(reply.size()), answer, answer_length);
}

}  // extern "C"
