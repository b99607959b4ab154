/*
 * Answers the PC/SC client functions from one global script. Set copies a desk in; SCardConnect
 * looks a reader up by name and hands out a handle, through which the status, reconnect and
 * transmit calls find that reader again until SCardDisconnect drops it. Each call returns the
 * scripted result for its step, and names, ATRs and answers leave through one shared copying rule.
 * The last two functions in the desk namespace state, apart from that script, which readers should
 * be skipped and which numbers an answer can make.
 */
#include "scripted_desk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "preadcard/card_answer.h"

namespace desk {

namespace {

Desk g_desk;
constexpr SCARDCONTEXT kContext = 0x5A;
// Only SCardCancel reads this; the other calls compare the context's value alone.
bool g_context_open = false;

// `reader` is a place in g_desk.readers, so a connection has meaning only for the desk it was made
// on.
struct Connection {
    SCARDHANDLE handle;
    size_t reader;
    bool transmitted;  // its first transmit is behind it
};
std::vector<Connection> g_connections;
// In the order asked, with a repeat for each further connect to the same reader.
std::vector<size_t> g_connected;
// Set does not wind this back: a handle kept from an earlier desk is refused instead of naming a
// new connection.
SCARDHANDLE g_next_handle = 0xCA00;

// The first reader wins when names repeat. The pointer leads into g_desk.readers, which lets
// SCardConnect turn it into an index by subtraction.
const Reader *Find(const char *name) {
    for (const Reader &reader : g_desk.readers) {
        if (name != nullptr && reader.name == name) {
            return &reader;
        }
    }
    return nullptr;
}

// The pointer holds only until a connect or disconnect changes the vector.
Connection *FindConnection(SCARDHANDLE handle) {
    for (Connection &connection : g_connections) {
        if (connection.handle == handle) {
            return &connection;
        }
    }
    return nullptr;
}

// Copies into the caller's buffer as pcsc-lite does: the length needed
// always, SCARD_E_INSUFFICIENT_BUFFER when it does not fit.
LONG CopyOut(const void *data, DWORD size, void *out, DWORD *out_length) {
    if (out_length == nullptr) {
        return SCARD_E_INVALID_PARAMETER;
    }
    // Without a buffer the call only asks for the length, and succeeds.
    if (out != nullptr) {
        // On entry *out_length is the room, on return the length needed: a 6-byte answer into 2
        // bytes sets it to 6 and copies nothing.
        if (*out_length < size) {
            *out_length = size;
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
        if (size > 0) {
            std::memcpy(out, data, size);
        }
    }
    *out_length = size;
    return SCARD_S_SUCCESS;
}

}  // namespace

// The connections must go with the old desk, as their indexes would otherwise point into the new
// reader list.
void Set(const Desk &desk) {
    g_desk = desk;
    g_connections.clear();
    g_connected.clear();
}

const std::vector<size_t> &Connected() {
    return g_connected;
}

bool PassedOverUnasked(const Reader &reader) {
    const DWORD bits = reader.state;
    // The same cut as in SCardGetStatusChange, so the ATR is judged on the bytes that the library
    // was shown.
    const size_t atr_length = std::min<size_t>(reader.atr.size(), MAX_ATR_SIZE);
    const bool contact_atr =
        atr_length > 0 && !preadcard::IsContactlessAtr(reader.atr.data(), atr_length);
    // Any one of these bits is enough, whatever the ATR. A contact ATR counts only with a card
    // present, and an empty ATR never counts as one.
    return (bits & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | SCARD_STATE_UNAVAILABLE |
                    SCARD_STATE_EMPTY | SCARD_STATE_MUTE | SCARD_STATE_EXCLUSIVE)) != 0 ||
           ((bits & SCARD_STATE_PRESENT) != 0 && contact_atr);
}

bool AnswerGives(const std::vector<uint8_t> &answer, uint32_t number) {
    if (answer.size() != 6 || answer[4] != 0x90 || answer[5] != 0x00 || answer[0] == 0x08) {
        return false;
    }
    // UID 04 A2 1B C3 gives 0xC31BA204. The last byte is widened before its shift because 0xC3 <<
    // 24 does not fit a signed int.
    const uint32_t value =
        answer[0] | (answer[1] << 8) | (answer[2] << 16) | (static_cast<uint32_t>(answer[3]) << 24);
    // Four zero UID bytes make 0, which is not a card number.
    return value != 0 && value == number;
}

}  // namespace desk

using desk::g_desk;

extern "C" {

// pcsc-lite's SCARD_PCI_T0, SCARD_PCI_T1 and SCARD_PCI_RAW macros take the addresses of these
// objects, so a program linked without libpcsclite needs them defined.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    if (g_desk.establish != SCARD_S_SUCCESS) {
        return g_desk.establish;
    }
    *context = desk::kContext;
    desk::g_context_open = true;
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    if (context != desk::kContext) {
        return SCARD_E_INVALID_HANDLE;
    }
    desk::g_context_open = false;
    return SCARD_S_SUCCESS;
}

// No wait of the desk's ever blocks: nothing to end.
LONG SCardCancel(SCARDCONTEXT context) {
    return context == desk::kContext && desk::g_context_open ? SCARD_S_SUCCESS
                                                             : SCARD_E_INVALID_HANDLE;
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length) {
    if (context != desk::kContext) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (g_desk.list != SCARD_S_SUCCESS) {
        return g_desk.list;
    }
    if (g_desk.readers.empty()) {
        return SCARD_E_NO_READERS_AVAILABLE;
    }
    // Each name ends in a NUL and one more NUL ends the list: "A" and "B" become 5 bytes, A 0 B 0
    // 0.
    std::string names;
    for (const desk::Reader &reader : g_desk.readers) {
        names += reader.name;
        names += '\0';
    }
    names += '\0';
    // With SCARD_AUTOALLOCATE, `readers` is really the address of a char pointer. The block comes
    // from malloc and belongs to the caller until SCardFreeMemory frees it.
    if (length != nullptr && *length == SCARD_AUTOALLOCATE) {
        char *copy = static_cast<char *>(std::malloc(names.size()));
        std::memcpy(copy, names.data(), names.size());
        *reinterpret_cast<char **>(readers) = copy;
        *length = static_cast<DWORD>(names.size());
        return SCARD_S_SUCCESS;
    }
    return desk::CopyOut(names.data(), static_cast<DWORD>(names.size()), readers, length);
}

LONG SCardFreeMemory(SCARDCONTEXT, LPCVOID memory) {
    std::free(const_cast<void *>(memory));
    return SCARD_S_SUCCESS;
}

// Returns at once whatever the timeout, and reports every entry as changed without looking at the
// state the caller last knew.
LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD, SCARD_READERSTATE *states, DWORD count) {
    if (context != desk::kContext) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (g_desk.status_change != SCARD_S_SUCCESS) {
        return g_desk.status_change;
    }
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATE &state = states[i];
        const desk::Reader *reader = desk::Find(state.szReader);
        // Cleared first, so that an unknown reader does not keep the ATR length of an earlier
        // call.
        state.cbAtr = 0;
        if (reader == nullptr) {
            // An unknown name is told in its own entry; the call as a whole still succeeds.
            state.dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED;
            continue;
        }
        state.dwEventState = reader->state | SCARD_STATE_CHANGED;
        state.cbAtr = static_cast<DWORD>(std::min<size_t>(reader->atr.size(), MAX_ATR_SIZE));
        if (state.cbAtr > 0) {
            std::memcpy(state.rgbAtr, reader->atr.data(), state.cbAtr);
        }
    }
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR name, DWORD, DWORD, LPSCARDHANDLE card,
                  LPDWORD protocol) {
    if (context != desk::kContext) {
        return SCARD_E_INVALID_HANDLE;
    }
    const desk::Reader *reader = desk::Find(name);
    if (reader == nullptr) {
        return SCARD_E_UNKNOWN_READER;
    }
    // Noted before the scripted result is looked at, so refused connects count; a name not on the
    // desk does not.
    desk::g_connected.push_back(static_cast<size_t>(reader - g_desk.readers.data()));
    if (reader->connect != SCARD_S_SUCCESS) {
        return reader->connect;
    }
    *card = desk::g_next_handle++;
    *protocol = reader->protocol;
    desk::g_connections.push_back(
        {*card, static_cast<size_t>(reader - g_desk.readers.data()), false});
    return SCARD_S_SUCCESS;
}

// The handle and its `transmitted` mark stay as they are, so a reconnect does not bring the
// first_transmit result back.
LONG SCardReconnect(SCARDHANDLE card, DWORD, DWORD, DWORD, LPDWORD protocol) {
    const desk::Connection *connection = desk::FindConnection(card);
    if (connection == nullptr) {
        return SCARD_E_INVALID_HANDLE;
    }
    const desk::Reader &reader = g_desk.readers[connection->reader];
    if (reader.reconnect == SCARD_S_SUCCESS) {
        *protocol = reader.protocol;
    }
    return reader.reconnect;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD) {
    // A handle can be given back once; a second disconnect finds nothing and gets
    // SCARD_E_INVALID_HANDLE.
    const auto found = std::find_if(desk::g_connections.begin(), desk::g_connections.end(),
                                    [card](const desk::Connection &c) { return c.handle == card; });
    if (found == desk::g_connections.end()) {
        return SCARD_E_INVALID_HANDLE;
    }
    desk::g_connections.erase(found);
    return SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE card, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol,
                 LPBYTE atr, LPDWORD atr_length) {
    const desk::Connection *connection = desk::FindConnection(card);
    if (connection == nullptr) {
        return SCARD_E_INVALID_HANDLE;
    }
    const desk::Reader &reader = g_desk.readers[connection->reader];
    if (reader.status != SCARD_S_SUCCESS) {
        return reader.status;
    }
    if (state != nullptr) {
        *state = SCARD_SPECIFIC;
    }
    if (protocol != nullptr) {
        *protocol = reader.protocol;
    }
    const std::string names = reader.name + '\0';
    LONG rv = desk::CopyOut(names.data(), static_cast<DWORD>(names.size()), name, name_length);
    // The ATR is copied only after the name fitted; otherwise the ATR's buffer and length stay
    // untouched.
    if (rv == SCARD_S_SUCCESS) {
        rv = desk::CopyOut(reader.atr.data(),
                           static_cast<DWORD>(std::min<size_t>(reader.atr.size(), MAX_ATR_SIZE)),
                           atr, atr_length);
    }
    return rv;
}

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST *, LPCBYTE, DWORD, SCARD_IO_REQUEST *,
                   LPBYTE answer, LPDWORD answer_length) {
    desk::Connection *connection = desk::FindConnection(card);
    if (connection == nullptr) {
        return SCARD_E_INVALID_HANDLE;
    }
    const desk::Reader &reader = g_desk.readers[connection->reader];
    if (!connection->transmitted) {
        // Marked before the result is returned, so a scripted failure comes once per connection
        // and the next transmit gets the card's answer. The command bytes are not looked at.
        connection->transmitted = true;
        if (reader.first_transmit != SCARD_S_SUCCESS) {
            return reader.first_transmit;
        }
    }
    return desk::CopyOut(reader.answer.data(), static_cast<DWORD>(reader.answer.size()), answer,
                         answer_length);
}

}  // extern "C"
