#define PREADCARD_WINSCARD_SYSTEM32_CPP
#include "winscard_system32.h"

#include <string>

#include "debug_log.h"
#include "windows/system_dlls.h"

namespace preadcard {
namespace system32 {

namespace {

// winscard.dll from System32 by its full path (never a planted copy beside
// the host program), loaded once and kept: a function-local static, made
// once whichever thread comes first.
HMODULE Winscard() {
    static HMODULE module = [] {
        HMODULE loaded = win32::LoadSystemDll(L"winscard.dll");
        if (loaded == nullptr) {
            DebugPrint("System32's winscard.dll does not load (error %lu)", GetLastError());
        }
        return loaded;
    }();
    return module;
}

template <typename Pointer>
Pointer Find(const char *name) {
    return win32::DllFunction<Pointer>(Winscard(), name);
}

// Calls `name` with `args`, or answers SCARD_E_NO_SERVICE without it.
template <typename Function, typename... Args>
LONG Call(const char *name, Args... args) {
    const auto function = Find<Function>(name);
    return function != nullptr ? function(args...) : static_cast<LONG>(SCARD_E_NO_SERVICE);
}

}  // namespace

LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                           LPSCARDCONTEXT context) {
    return Call<LONG(WINAPI *)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT)>(
        "SCardEstablishContext", scope, reserved1, reserved2, context);
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT)>("SCardReleaseContext", context);
}

// From another thread, while a wait runs on the context.
LONG SCardCancel(SCARDCONTEXT context) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT)>("SCardCancel", context);
}

LONG SCardListReadersW(SCARDCONTEXT context, LPCWSTR groups, LPWSTR readers, LPDWORD length) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT, LPCWSTR, LPWSTR, LPDWORD)>(
        "SCardListReadersW", context, groups, readers, length);
}

LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT, LPCVOID)>("SCardFreeMemory", context, memory);
}

LONG SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEW states,
                           DWORD count) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT, DWORD, LPSCARD_READERSTATEW, DWORD)>(
        "SCardGetStatusChangeW", context, timeout, states, count);
}

LONG SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD share_mode, DWORD protocols,
                   LPSCARDHANDLE card, LPDWORD active_protocol) {
    return Call<LONG(WINAPI *)(SCARDCONTEXT, LPCWSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD)>(
        "SCardConnectW", context, reader, share_mode, protocols, card, active_protocol);
}

LONG SCardReconnect(SCARDHANDLE card, DWORD share_mode, DWORD protocols, DWORD initialization,
                    LPDWORD active_protocol) {
    return Call<LONG(WINAPI *)(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD)>(
        "SCardReconnect", card, share_mode, protocols, initialization, active_protocol);
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    return Call<LONG(WINAPI *)(SCARDHANDLE, DWORD)>("SCardDisconnect", card, disposition);
}

LONG SCardStatusW(SCARDHANDLE card, LPWSTR reader_names, LPDWORD reader_length, LPDWORD state,
                  LPDWORD protocol, LPBYTE atr, LPDWORD atr_length) {
    return Call<LONG(WINAPI *)(SCARDHANDLE, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD)>(
        "SCardStatusW", card, reader_names, reader_length, state, protocol, atr, atr_length);
}

LONG SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST send_pci, LPCBYTE send, DWORD send_length,
                   LPSCARD_IO_REQUEST receive_pci, LPBYTE receive, LPDWORD receive_length) {
    return Call<LONG(WINAPI *)(SCARDHANDLE, LPCSCARD_IO_REQUEST, LPCBYTE, DWORD, LPSCARD_IO_REQUEST,
                               LPBYTE, LPDWORD)>("SCardTransmit", card, send_pci, send, send_length,
                                                 receive_pci, receive, receive_length);
}

LPCSCARD_IO_REQUEST PciT0() {
    return Find<LPCSCARD_IO_REQUEST>("g_rgSCardT0Pci");
}

LPCSCARD_IO_REQUEST PciT1() {
    return Find<LPCSCARD_IO_REQUEST>("g_rgSCardT1Pci");
}

}  // namespace system32
}  // namespace preadcard
