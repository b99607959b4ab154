// The library's locks under ThreadSanitizer (this test is built with it):
// handles on readers of their own, the one port of GetReadCardPort and the
// debug file, all used from threads at once, each call's answer one that a
// call alone could give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "preadcard/preadcard.h"
#include "tests/harness/pcsc_harness.h"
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

// One handle shared by several threads: reads, lists, waits and cancels
// at once, each answer one that a call alone could give; then a close
// under their feet, after which every call fails cleanly (never a freed
// handle). Without the handle's lock, or with a close that frees what a
// call still holds, ThreadSanitizer reports it.
TEST(LibraryThreads, OneHandleSharedByThreadsAndClosedUnderThem) {
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen("sim:C31BA204", &reader, &port), 0);
    std::atomic<bool> closed{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool was_closed = closed;
                PreadcardCardInfo info = {};
                info.size = sizeof(info);
                const bool read =
                    PreadcardRead(reader, t % 2 == 0 ? nullptr : "sim:C31BA204", &info) != 0;
                if (read ? info.card_number != 0xC31BA204u
                         : info.reason != PREADCARD_REASON_PORT_NOT_OPEN) {
                    ++wrong;
                }
                if (was_closed && read) {
                    ++wrong;  // a read begun after the close went through
                }
                PreadcardReaderEntry entry = {};
                uint32_t count = 1;
                int32_t reason = 0;
                if (PreadcardListReaders(reader, &entry, sizeof(entry), &count, &reason) == 0 &&
                    reason != PREADCARD_REASON_PORT_NOT_OPEN) {
                    ++wrong;
                }
                PreadcardWait(reader, t == 0 ? 5 : 0);
                PreadcardCancel(reader);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(PreadcardClose(reader), 0);
    closed = true;
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(PreadcardClose(reader), 0) << "closed once";
}

// The same on a PC/SC handle, whose reads and waits keep state of their
// own (the readers listed, their states, the context): one handle, threads
// reading, listing, waiting and cancelling on it at once against a real
// pcscd and a card.
TEST(LibraryThreads, OnePcscHandleSharedByThreads) {
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    harness::VirtualCard card;
    card.Start(0, "04A21BC3");
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen("pcsc", &reader, &port), 0);
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                PreadcardCardInfo info = {};
                info.size = sizeof(info);
                const char *which = t % 2 == 0 ? nullptr : "pcsc:Virtual PCD 00 00";
                if (PreadcardRead(reader, which, &info) == 0 || info.card_number != 0xC31BA204u) {
                    ++wrong;
                }
                ++reads;
                PreadcardReaderEntry entries[2] = {};
                uint32_t count = 2;
                int32_t reason = 0;
                if (PreadcardListReaders(reader, entries, sizeof(entries[0]), &count, &reason) ==
                        0 ||
                    count != 2 || entries[0].state != PREADCARD_STATE_CARD ||
                    entries[1].port != 2) {
                    ++wrong;
                }
                PreadcardWait(reader, t == 3 ? 20 : 0);
                if (t == 2) {
                    PreadcardCancel(reader);
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_NE(PreadcardClose(reader), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
