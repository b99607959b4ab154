// Read latency through libpreadcard's C interface, with the port open.
//
//   read_latency COUNT
//
// Prints "open_ns read_ns close_ns": one open, the mean over COUNT reads,
// one close. Fails unless every read gives a card number.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "preadcard/preadcard.h"

namespace {
long long Ns(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                from)
        .count();
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_latency COUNT\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    int32_t port = 0;
    auto start = std::chrono::steady_clock::now();
    if (GetReadCardPort(&port) == 0) {
        std::fprintf(stderr, "open failed: %d\n", port);
        return 1;
    }
    const long long open_ns = Ns(start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        uint32_t number = 0, extra = 0;
        if (ReadIdCard(&number, &extra) == 0 || number == 0) {
            std::fprintf(stderr, "read %d gave no card number\n", i);
            return 1;
        }
    }
    const long long read_ns = Ns(start) / count;
    start = std::chrono::steady_clock::now();
    if (CloseReadCardPort() == 0) {
        return 1;
    }
    std::printf("%lld %lld %lld\n", open_ns, read_ns, Ns(start));
    return 0;
}
