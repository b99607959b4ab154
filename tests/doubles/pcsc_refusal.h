// pcscd's polkit refusals on every release: a test program linked with
// pcsc_refusal.cpp answers SCardEstablishContext or SCardConnect with
// SCARD_W_SECURITY_VIOLATION, as pcsc-lite 2 does where polkit refuses
// access_pcsc or access_card, while told to; otherwise the calls go on to
// pcsc-lite. The program exports them (ENABLE_EXPORTS), so that the
// library's calls come here first.
#ifndef ZELVIK_TESTS_DOUBLES_PCSC_REFUSAL_H
#define ZELVIK_TESTS_DOUBLES_PCSC_REFUSAL_H

namespace doubles {

enum class PcscRefusal {
    kNone,     // pcsc-lite answers
    kService,  // access_pcsc refused: every new context
    kCard,     // access_card refused: every connection to a card
};

void RefusePcsc(PcscRefusal refusal);

}  // namespace doubles

#endif
