// What pcscd tells of its readers' states, bent as a real service can bend
// it, for a test program linked with pcsc_states.cpp (which exports
// SCardGetStatusChange, so that the library's calls come here first):
// every state read failing (a service in trouble), and a reader told as
// IGNORE, as a service tells a reader that it no longer serves. Otherwise
// the calls go on to pcsc-lite unchanged.
#ifndef ZELVIK_TESTS_DOUBLES_PCSC_STATES_H
#define ZELVIK_TESTS_DOUBLES_PCSC_STATES_H

#include <string>

namespace doubles {

// SCardGetStatusChange fails with SCARD_F_INTERNAL_ERROR while set.
void FailStateReads(bool fail);

// The reader of this name is told as SCARD_STATE_IGNORE (and CHANGED), its
// other bits gone; "" for none.
void TellIgnored(const std::string &reader);

}  // namespace doubles

#endif
