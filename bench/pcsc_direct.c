/* The read-latency baseline: the same exchange as libpreadcard's read,
 * straight to pcsc-lite: the reader list (a client that sees a reader
 * plugged in after it started must ask for it at each read), every
 * reader's state at once (a client that passes over the security keys and
 * contact cards on a desk without connecting to them), then connect, GET
 * DATA and disconnect on the reader that it names.
 *
 *   pcsc_direct READER COUNT
 *
 * Prints the mean nanoseconds per read over COUNT reads. */
#include <PCSC/winscard.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pcsc_direct READER COUNT\n");
        return 2;
    }
    const int count = atoi(argv[2]);
    SCARDCONTEXT context;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context);
    if (rv != SCARD_S_SUCCESS) {
        fprintf(stderr, "SCardEstablishContext: %s\n", pcsc_stringify_error(rv));
        return 1;
    }
    static const BYTE get_uid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    long long start = now_ns();
    for (int i = 0; i < count; ++i) {
        char readers[1024];
        DWORD readers_length = sizeof(readers);
        rv = SCardListReaders(context, NULL, readers, &readers_length);
        if (rv != SCARD_S_SUCCESS) {
            fprintf(stderr, "SCardListReaders: %s\n", pcsc_stringify_error(rv));
            return 1;
        }
        SCARD_READERSTATE states[8];
        DWORD count_states = 0;
        for (const char *name = readers; *name != '\0' && count_states < 8;
             name += strlen(name) + 1) {
            memset(&states[count_states], 0, sizeof(states[0]));
            states[count_states].szReader = name;
            states[count_states].dwCurrentState = SCARD_STATE_UNAWARE;
            ++count_states;
        }
        rv = SCardGetStatusChange(context, 0, states, count_states);
        if (rv != SCARD_S_SUCCESS) {
            fprintf(stderr, "SCardGetStatusChange: %s\n", pcsc_stringify_error(rv));
            return 1;
        }
        SCARDHANDLE card;
        DWORD protocol;
        rv = SCardConnect(context, argv[1], SCARD_SHARE_SHARED,
                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
        if (rv != SCARD_S_SUCCESS) {
            fprintf(stderr, "SCardConnect: %s\n", pcsc_stringify_error(rv));
            return 1;
        }
        BYTE answer[258];
        DWORD length = sizeof(answer);
        rv = SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                           get_uid, sizeof(get_uid), NULL, answer, &length);
        if (rv != SCARD_S_SUCCESS || length != 6) {
            fprintf(stderr, "SCardTransmit: %s\n", pcsc_stringify_error(rv));
            return 1;
        }
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    printf("%lld\n", (now_ns() - start) / count);
    SCardReleaseContext(context);
    return 0;
}
