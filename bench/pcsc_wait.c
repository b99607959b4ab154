/* The wait's baseline: a client of pcsc-lite's own that waits for a card
 * in SCardGetStatusChange, as nothing could wait sooner, and says "present"
 * the moment pcscd tells it. preadcard-read --wait against it is what the
 * library and the companion add.
 *
 *   pcsc_wait READER */
#include <PCSC/winscard.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pcsc_wait READER\n");
        return 2;
    }
    SCARDCONTEXT context;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context);
    if (rv != SCARD_S_SUCCESS) {
        fprintf(stderr, "SCardEstablishContext: %s\n", pcsc_stringify_error(rv));
        return 1;
    }
    SCARD_READERSTATE state = {0};
    state.szReader = argv[1];
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (;;) {
        rv = SCardGetStatusChange(context, INFINITE, &state, 1);
        if (rv != SCARD_S_SUCCESS) {
            fprintf(stderr, "SCardGetStatusChange: %s\n", pcsc_stringify_error(rv));
            SCardReleaseContext(context);
            return 1;
        }
        if (state.dwEventState & SCARD_STATE_PRESENT) {
            break;
        }
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    puts("present");
    fflush(stdout);
    SCardReleaseContext(context);
    return 0;
}
