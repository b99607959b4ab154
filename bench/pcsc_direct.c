/* The read-latency baselines: the same exchange as libpreadcard's read,
 * straight to pcsc-lite: every reader's state at once (a client that passes
 * over the security keys and contact cards on a desk without connecting to
 * them), then connect, GET DATA and disconnect on the reader that it names.
 * How it knows the readers:
 *
 *   pcsc_direct READER COUNT           lists them at every read (a client
 *                                      that sees a reader plugged in later
 *                                      by asking each time)
 *   pcsc_direct --on-change READER COUNT
 *                                      asks for the number of readers in
 *                                      the state call ("\\?PnP?\Notification",
 *                                      upper 16 bits) and lists them again
 *                                      only when it moved or a listed reader
 *                                      answers as unknown; at every read
 *                                      where the service does not tell the
 *                                      number (pcsc-lite 1.9 gives 0)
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

#define MAX_STATES 8

static const char pnp_name[] = "\\\\?PnP?\\Notification";

static int list(SCARDCONTEXT context, char *readers, DWORD size) {
    DWORD length = size;
    LONG rv = SCardListReaders(context, NULL, readers, &length);
    if (rv != SCARD_S_SUCCESS) {
        fprintf(stderr, "SCardListReaders: %s\n", pcsc_stringify_error(rv));
        return 0;
    }
    return 1;
}

/* The listed readers' states and, last, the number of readers; returns the
 * number of states filled in before the pseudo-reader, or -1. */
static int states_of(SCARDCONTEXT context, const char *readers, DWORD known,
                     SCARD_READERSTATE *states) {
    int n = 0;
    for (const char *name = readers; *name != '\0' && n < MAX_STATES; name += strlen(name) + 1) {
        memset(&states[n], 0, sizeof(states[0]));
        states[n].szReader = name;
        states[n].dwCurrentState = SCARD_STATE_UNAWARE;
        ++n;
    }
    memset(&states[n], 0, sizeof(states[0]));
    states[n].szReader = pnp_name;
    states[n].dwCurrentState = known << 16;
    LONG rv = SCardGetStatusChange(context, 0, states, (DWORD)n + 1);
    if (rv != SCARD_S_SUCCESS) {
        fprintf(stderr, "SCardGetStatusChange: %s\n", pcsc_stringify_error(rv));
        return -1;
    }
    return n;
}

int main(int argc, char **argv) {
    const int on_change = argc == 4 && strcmp(argv[1], "--on-change") == 0;
    if (argc != 3 && !on_change) {
        fprintf(stderr, "usage: pcsc_direct [--on-change] READER COUNT\n");
        return 2;
    }
    const char *reader = argv[argc - 2];
    const int count = atoi(argv[argc - 1]);
    SCARDCONTEXT context;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context);
    if (rv != SCARD_S_SUCCESS) {
        fprintf(stderr, "SCardEstablishContext: %s\n", pcsc_stringify_error(rv));
        return 1;
    }
    static const BYTE get_uid[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    char readers[1024];
    DWORD known = 0; /* the number of readers when they were listed; 0: not told */
    if (on_change) {
        SCARD_READERSTATE pnp = {0};
        pnp.szReader = pnp_name;
        if (SCardGetStatusChange(context, 0, &pnp, 1) == SCARD_S_SUCCESS) {
            known = pnp.dwEventState >> 16;
        }
        if (!list(context, readers, sizeof(readers))) {
            return 1;
        }
    }
    long long start = now_ns();
    for (int i = 0; i < count; ++i) {
        int listed = 0;
        if (!on_change || known == 0) {
            if (!list(context, readers, sizeof(readers))) {
                return 1;
            }
            listed = 1;
        }
        SCARD_READERSTATE states[MAX_STATES + 1];
        for (;;) {
            const int n = states_of(context, readers, known, states);
            if (n < 0) {
                return 1;
            }
            const DWORD now = states[n].dwEventState >> 16;
            int vanished = 0;
            for (int k = 0; k < n; ++k) {
                vanished |= (states[k].dwEventState & SCARD_STATE_UNKNOWN) != 0;
            }
            if (!on_change || listed || (now == known && !vanished)) {
                if (listed) {
                    known = now;
                }
                break;
            }
            known = now;
            if (!list(context, readers, sizeof(readers))) {
                return 1;
            }
            listed = 1;
        }
        SCARDHANDLE card;
        DWORD protocol;
        rv = SCardConnect(context, reader, SCARD_SHARE_SHARED,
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
