// Reads on readers side by side: a handle on each reader named, each read
// COUNT times from a thread of its own, all at once. Prints the wall time
// in milliseconds. With one reader it is the baseline; with two, a lock that
// made one reader wait for the other's card would double it.
//   side_by_side COUNT READER...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "preadcard/preadcard.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: side_by_side COUNT READER...\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    std::vector<PreadcardReader *> readers;
    for (int i = 2; i < argc; ++i) {
        PreadcardReader *reader = nullptr;
        int32_t port = 0;
        if (PreadcardOpen((std::string("pcsc:") + argv[i]).c_str(), &reader, &port) == 0) {
            std::fprintf(stderr, "%s: %s\n", argv[i], PreadcardPortText(port));
            return 1;
        }
        readers.push_back(reader);
    }
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    std::vector<int> failed(readers.size(), 0);
    for (size_t r = 0; r < readers.size(); ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < count; ++i) {
                PreadcardCardInfo info = {};
                info.size = sizeof(info);
                if (PreadcardRead(readers[r], nullptr, &info) == 0 ||
                    info.outcome != PREADCARD_OUTCOME_NUMBER) {
                    ++failed[r];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (size_t r = 0; r < readers.size(); ++r) {
        failures += failed[r];
        PreadcardClose(readers[r]);
    }
    std::printf("%.3f\n", ms);
    return failures == 0 ? 0 : 1;
}
