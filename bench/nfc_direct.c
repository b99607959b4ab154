/* The read-latency baseline for libnfc: the same exchanges as libpreadcard's
 * libnfc read, straight to libnfc on a known device: field on, select one
 * ISO/IEC 14443 type A target, deselect it, field off.
 *
 *   nfc_direct CONNSTRING COUNT
 *
 * Prints the mean nanoseconds per read over COUNT reads. */
#include <nfc/nfc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: nfc_direct CONNSTRING COUNT\n");
        return 2;
    }
    const int count = atoi(argv[2]);
    nfc_context *context;
    nfc_init(&context);
    if (context == NULL) {
        fprintf(stderr, "nfc_init failed\n");
        return 1;
    }
    nfc_device *device = nfc_open(context, argv[1]);
    if (device == NULL) {
        fprintf(stderr, "nfc_open %s failed\n", argv[1]);
        nfc_exit(context);
        return 1;
    }
    int status = 1;
    if (nfc_initiator_init(device) < 0 ||
        nfc_device_set_property_bool(device, NP_INFINITE_SELECT, false) < 0 ||
        nfc_device_set_property_bool(device, NP_ACTIVATE_FIELD, false) < 0) {
        nfc_perror(device, "nfc_initiator_init");
        goto end;
    }
    const nfc_modulation modulation = {.nmt = NMT_ISO14443A, .nbr = NBR_106};
    long long start = now_ns();
    for (int i = 0; i < count; ++i) {
        nfc_target target;
        if (nfc_device_set_property_bool(device, NP_ACTIVATE_FIELD, true) < 0 ||
            nfc_initiator_select_passive_target(device, modulation, NULL, 0, &target) <= 0 ||
            nfc_initiator_deselect_target(device) < 0 ||
            nfc_device_set_property_bool(device, NP_ACTIVATE_FIELD, false) < 0) {
            nfc_perror(device, "read");
            goto end;
        }
    }
    printf("%lld\n", (now_ns() - start) / count);
    status = 0;
end:
    nfc_close(device);
    nfc_exit(context);
    return status;
}
