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
#undef SCARD_PCI_T0
#undef SCARD_PCI_T1

namespace preadcard {
namespace system32 {

// Each fails with SCARD_E_NO_SERVICE when System32's winscard.dll does not
// load or lacks the function.
LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                           LPSCARDCONTEXT context);
LONG SCardReleaseContext(SCARDCONTEXT context);
LONG SCardListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory);
LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD share_mode, DWORD protocols,
                  LPSCARDHANDLE card, LPDWORD active_protocol);
LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition);
LONG SCardStatus(SCARDHANDLE card, LPSTR reader_names, LPDWORD reader_length, LPDWORD state,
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
#undef SCardFreeMemory
#define SCardFreeMemory ::preadcard::system32::SCardFreeMemory
#undef SCardDisconnect
#define SCardDisconnect ::preadcard::system32::SCardDisconnect
#undef SCardTransmit
#define SCardTransmit ::preadcard::system32::SCardTransmit
#define SCardListReaders ::preadcard::system32::SCardListReaders
#define SCardConnect ::preadcard::system32::SCardConnect
#define SCardStatus ::preadcard::system32::SCardStatus
#define SCARD_PCI_T0 (::preadcard::system32::PciT0())
#define SCARD_PCI_T1 (::preadcard::system32::PciT1())
#endif

#endif

#endif
