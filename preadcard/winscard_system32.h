// Windows: the PC/SC functions of System32's winscard.dll, loaded from
// there by full path when first called. winscard.dll is not one of the
// system's known DLLs, so a plain import would take a winscard.dll lying
// beside the program (a download folder's planted copy) before the
// system's. Included after <winscard.h> by the PC/SC backend, whose calls
// the macros below send to these functions.
#ifndef PREADCARD_WINSCARD_SYSTEM32_H
#define PREADCARD_WINSCARD_SYSTEM32_H

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>

#undef SCardListReaders
#undef SCardConnect
#undef SCardStatus
#undef SCardGetStatusChange
#undef SCARD_PCI_T0
#undef SCARD_PCI_T1

namespace preadcard {
namespace system32 {

// Each fails with SCARD_E_NO_SERVICE when System32's winscard.dll does not
// load or lacks the function.
LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                           LPSCARDCONTEXT context);
LONG SCardReleaseContext(SCARDCONTEXT context);
LONG SCardCancel(SCARDCONTEXT context);
// The wide entry points only: a reader's name need not fit the ANSI code
// page, and the ANSI ones give such a name back with "?" in it.
LONG SCardListReadersW(SCARDCONTEXT context, LPCWSTR groups, LPWSTR readers, LPDWORD length);
LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory);
LONG SCardGetStatusChangeW(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEW states,
                           DWORD count);
LONG SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD share_mode, DWORD protocols,
                   LPSCARDHANDLE card, LPDWORD active_protocol);
LONG SCardReconnect(SCARDHANDLE card, DWORD share_mode, DWORD protocols, DWORD initialization,
                    LPDWORD active_protocol);
LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition);
LONG SCardStatusW(SCARDHANDLE card, LPWSTR reader_names, LPDWORD reader_length, LPDWORD state,
                  LPDWORD protocol, LPBYTE atr, LPDWORD atr_length);
LONG SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST send_pci, LPCBYTE send, DWORD send_length,
                   LPSCARD_IO_REQUEST receive_pci, LPBYTE receive, LPDWORD receive_length);
// winscard's g_rgSCardT0Pci and g_rgSCardT1Pci.
LPCSCARD_IO_REQUEST PciT0();
LPCSCARD_IO_REQUEST PciT1();

}  // namespace system32
}  // namespace preadcard

// Not in the file that defines the functions.
#if !defined(PREADCARD_WINSCARD_SYSTEM32_CPP)
#undef SCardEstablishContext
#define SCardEstablishContext ::preadcard::system32::SCardEstablishContext
#undef SCardReleaseContext
#define SCardReleaseContext ::preadcard::system32::SCardReleaseContext
#undef SCardCancel
#define SCardCancel ::preadcard::system32::SCardCancel
#undef SCardFreeMemory
#define SCardFreeMemory ::preadcard::system32::SCardFreeMemory
#undef SCardDisconnect
#define SCardDisconnect ::preadcard::system32::SCardDisconnect
#undef SCardTransmit
#define SCardTransmit ::preadcard::system32::SCardTransmit
#undef SCardReconnect
#define SCardReconnect ::preadcard::system32::SCardReconnect
#define SCardListReadersW ::preadcard::system32::SCardListReadersW
#define SCardGetStatusChangeW ::preadcard::system32::SCardGetStatusChangeW
#define SCardConnectW ::preadcard::system32::SCardConnectW
#define SCardStatusW ::preadcard::system32::SCardStatusW
#define SCARD_PCI_T0 (::preadcard::system32::PciT0())
#define SCARD_PCI_T1 (::preadcard::system32::PciT1())
#endif

#endif

#endif
