// The library's locks under ThreadSanitizer (this test is built with it):
// handles on readers of their own, the one port of GetReadCardPort and the
// debug file, all used from threads at once, each call's answer one that a
// call alone could give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "preadcard/preadcard.h"
#include "tests/harness/scratch.h"

namespace {

TEST(LibraryThreads, HandlesThePortAndTheDebugFileAtOnce) {
    std::vector<char> scratch = harness::ScratchTemplate("zelvik-threads");
    char *debug_file = scratch.data();
    const int fd = mkstemp(debug_file);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("PREADCARD_DEBUG_FILE", debug_file, 1);
    setenv("PREADCARD_READER", "sim:uid:04112233445566", 1);  // the port's card is refused

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Three doors, each a handle on a simulated reader of its own.
    for (const uint32_t number : {0xC31BA204u, 0x44332211u, 0x0A0B0C0Du}) {
        threads.emplace_back([number, &wrong] {
            char setting[16];
            std::snprintf(setting, sizeof(setting), "sim:%08X", number);
            for (int round = 0; round < 20; ++round) {
                PreadcardReader *reader = nullptr;
                int32_t port = 0;
                if (PreadcardOpen(setting, &reader, &port) == 0) {
                    ++wrong;
                    continue;
                }
                for (int i = 0; i < 20; ++i) {
                    PreadcardCardInfo info = {};
                    info.size = sizeof(info);
                    PreadcardReaderEntry entry = {};
                    uint32_t count = 1;
                    int32_t reason = 0;
                    if (PreadcardRead(reader, nullptr, &info) == 0 || info.card_number != number ||
                        PreadcardListReaders(reader, &entry, sizeof(entry), &count, &reason) == 0 ||
                        std::string(entry.setting) != setting) {
                        ++wrong;
                    }
                    PreadcardWait(reader, 0);
                }
                if (PreadcardClose(reader) == 0) {
                    ++wrong;
                }
            }
        });
    }
    // The port, opened and closed under the handles' feet.
    threads.emplace_back([&wrong] {
        for (int i = 0; i < 400; ++i) {
            int32_t port = 0;
            uint32_t number = 1;
            uint32_t extra = 0;
            GetReadCardPort(&port);
            if (ReadIdCard(&number, &extra) != 0 || number != 0) {
                ++wrong;  // the refused card: never a number
            }
            CloseReadCardPort();
        }
    });
    // The words, from yet another thread.
    threads.emplace_back([&wrong] {
        for (int i = 0; i < 400; ++i) {
            if (PreadcardReasonText(i % 20)[0] == '\0' || PreadcardPortText(-(i % 12))[0] == '\0') {
                ++wrong;
            }
        }
    });
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    unsetenv("PREADCARD_DEBUG_FILE");
    unlink(debug_file);
    std::remove((std::string(debug_file) + ".old").c_str());
}

}  // namespace
