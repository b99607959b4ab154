/* A C program of another maker built with the preadcard.h and the MinGW
 * import library PReadcardDll.dll.a that ship beside PReadcardDll.dll. With
 * PREADCARD_READER=sim:HEX: open, read (with ReadIdCard and ReadIdCardInfo), close; prints the card number and
 * exits 0 when all three succeeded. */
#include <stdio.h>

#include "preadcard.h"

int main(void) {
    int32_t port = 0;
    uint32_t card = 0;
    uint32_t extra = 0;
    PreadcardCardInfo info = {0};
    info.size = sizeof(info);
    if (!GetReadCardPort(&port) || !ReadIdCard(&card, &extra) || !ReadIdCardInfo(&info) ||
        info.card_number != card || !CloseReadCardPort()) {
        printf("failed: port %ld\n", (long)port);
        return 1;
    }
    printf("card %08lX, port %ld, %lu bytes\n", (unsigned long)card, (long)port, (unsigned long)extra);
    return 0;
}
