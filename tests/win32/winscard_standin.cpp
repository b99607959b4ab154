// A scripted winscard.dll for the Windows PC/SC path under Wine, whose own
// winscard.dll is a stub. ZELVIK_WINSCARD sets the scene:
//   card:HEX    one reader, "Zelvik Test Reader 0", holding a card whose UID
//               is the bytes HEX, which answers GET DATA with UID 90 00
//   nocard      the reader is empty
//   noreader    the service runs without readers
//   noservice   no service (SCardEstablishContext fails)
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
constexpr LONG kNoSmartcard = static_cast<LONG>(0x8010000C);
constexpr LONG kNoService = static_cast<LONG>(0x8010001D);
constexpr LONG kNoReaders = static_cast<LONG>(0x8010002E);
constexpr DWORD kAutoAllocate = static_cast<DWORD>(-1);
constexpr DWORD kProtocolT1 = 2;
const char kReaders[] = "Zelvik Test Reader 0\0";  // a multi-string: two NULs at the end

std::string Scene() {
    char value[64] = {};
    GetEnvironmentVariableA("ZELVIK_WINSCARD", value, sizeof(value));
    return value;
}

std::vector<BYTE> CardUid() {
    const std::string scene = Scene();
    std::vector<BYTE> uid;
    if (scene.rfind("card:", 0) == 0) {
        for (size_t i = 5; i + 1 < scene.size(); i += 2) {
            uid.push_back(static_cast<BYTE>(std::strtoul(scene.substr(i, 2).c_str(), nullptr, 16)));
        }
    }
    return uid;
}

}  // namespace

extern "C" {

__declspec(dllexport) extern const IoRequest g_rgSCardT0Pci = {1, sizeof(IoRequest)};
__declspec(dllexport) extern const IoRequest g_rgSCardT1Pci = {kProtocolT1, sizeof(IoRequest)};

__declspec(dllexport) LONG WINAPI
    SCardEstablishContext(DWORD, const void *, const void *, SCARDCONTEXT_ *context) {
    if (Scene() == "noservice") {
        return kNoService;
    }
    *context = 0x5A5A;
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(SCARDCONTEXT_ context) {
    return context == 0x5A5A ? kSuccess : kInvalidHandle;
}

__declspec(dllexport) LONG WINAPI
    SCardListReadersA(SCARDCONTEXT_, const char *, char *readers, DWORD *length) {
    if (Scene() == "noreader") {
        return kNoReaders;
    }
    if (*length == kAutoAllocate) {
        char *copy = static_cast<char *>(std::malloc(sizeof(kReaders)));
        std::memcpy(copy, kReaders, sizeof(kReaders));
        *reinterpret_cast<char **>(readers) = copy;
    } else if (readers != nullptr) {
        if (*length < sizeof(kReaders)) {
            *length = sizeof(kReaders);
            return kInsufficientBuffer;
        }
        std::memcpy(readers, kReaders, sizeof(kReaders));
    }
    *length = sizeof(kReaders);
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardFreeMemory(SCARDCONTEXT_, const void *memory) {
    std::free(const_cast<void *>(memory));
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI
    SCardConnectA(SCARDCONTEXT_, const char *, DWORD, DWORD, SCARDHANDLE_ *card, DWORD *protocol) {
    if (CardUid().empty()) {
        return kNoSmartcard;
    }
    *card = 0xCA4D;
    *protocol = kProtocolT1;
    return kSuccess;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(SCARDHANDLE_ card, DWORD) {
    return card == 0xCA4D ? kSuccess : kInvalidHandle;
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(SCARDHANDLE_, const IoRequest *, const BYTE *command, DWORD command_length,
                  IoRequest *, BYTE *answer, DWORD *answer_length) {
    static const BYTE kGetUid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    std::vector<BYTE> reply;
    if (command_length == sizeof(kGetUid) && std::memcmp(command, kGetUid, sizeof(kGetUid)) == 0) {
        reply = CardUid();
        reply.push_back(0x90);
        reply.push_back(0x00);
    } else {
        reply = {0x6D, 0x00};  // instruction not supported
    }
    if (*answer_length < reply.size()) {
        return kInsufficientBuffer;
    }
    std::memcpy(answer, reply.data(), reply.size());
    *answer_length = static_cast<DWORD>(reply.size());
    return kSuccess;
}

}  // extern "C"
