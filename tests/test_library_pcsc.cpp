// libpreadcard's PC/SC backend through its C interface, against a real
// pcscd with the virtual reader and virtual cards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "library_calls.h"
#include "pcsc_harness.h"
#include "reader/uObj.h"

#ifndef PCSC_CONFIG_DIR
#error "PCSC_CONFIG_DIR must name the reader configuration for the tests"
#endif

namespace {

constexpr int32_t kNoService = -1;
constexpr int32_t kNoReader = -2;
constexpr int32_t kNoMatchingReader = -3;

using library::OpenPort;
using library::Read;
using library::ReadCard;

class LibraryPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PREADCARD_READER");
        library::HideAttachedNfcDevices();
        pcscd.Start(PCSC_CONFIG_DIR, 2);
    }
    void TearDown() override {
        CloseReadCardPort();
        card.Stop();
        pcscd.Stop();
        unsetenv("PREADCARD_READER");
    }
    harness::Pcscd pcscd;
    harness::VirtualCard card;
};

TEST_F(LibraryPcsc, ReadsTheUidAsLittleEndianNumber) {
    card.Start(0, "04030201");
    EXPECT_EQ(OpenPort(), 1);
    struct Case {
        const char *uid;
        uint32_t number;
    };
    for (const Case &c :
         {Case{"04030201", 0x01020304}, Case{"12345678", 0x78563412}, Case{"80000000", 0x00000080},
          Case{"FFFFFFFF", 0xFFFFFFFF}, Case{"000000A1", 0xA1000000}}) {
        SCOPED_TRACE(c.uid);
        card.Command(std::string("uid ") + c.uid);
        const Read read = ReadCard();
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.number, c.number);
        EXPECT_EQ(read.extra, 4u);
    }
}

TEST_F(LibraryPcsc, ReadsTheCardInTheSecondSlot) {
    card.Start(1, "A1B2C3D4");
    EXPECT_EQ(OpenPort(), 1);
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0xD4C3B2A1u);
}

TEST_F(LibraryPcsc, NoCardIsASuccessfulReadOfZero) {
    EXPECT_EQ(OpenPort(), 1);
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0u);
    EXPECT_EQ(read.extra, 0u);
}

// Any answer but a four-byte UID with 90 00 fails the read, and never gives
// a number; the next good answer reads again.
TEST_F(LibraryPcsc, EveryOtherAnswerFails) {
    card.Start(0, "04030201");
    EXPECT_EQ(OpenPort(), 1);
    struct Case {
        const char *command;
        uint32_t extra;  // the UID length the library reports, if it saw one
    };
    const Case cases[] = {
        {"sw 6A81", 0xEEEEEEEE},
        {"sw 6300", 0xEEEEEEEE},
        {"sw 6C04", 0xEEEEEEEE},
        {"uid 04112233445566", 7},
        {"uid 04112233445566778899", 10},
        {"uid 010203", 3},
        {"uid 0102030405", 5},
        {"raw 01020304", 0xEEEEEEEE},
        {"raw 0102030490", 0xEEEEEEEE},
        {"raw 9000", 0},
        {"raw FF", 0xEEEEEEEE},
        {"uid 00000000", 4},
        {"raw 0102030462829000", 0xEEEEEEEE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        card.Command(c.command);
        Read read = ReadCard();
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.number, 0xEEEEEEEEu) << "a failed read wrote a number";
        if (c.extra != 0xEEEEEEEE) {
            EXPECT_EQ(read.extra, c.extra);
        }
        card.Command("uid 11223344");
        read = ReadCard();
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.number, 0x44332211u);
    }
}

TEST_F(LibraryPcsc, CardPulledAwayDuringTheExchange) {
    card.Start(0, "04030201");
    EXPECT_EQ(OpenPort(), 1);
    card.Command("vanish");
    EXPECT_FALSE(ReadCard().ok);
    card.WaitPresent(false);
    const Read none = ReadCard();
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.number, 0u);
    card.Command("insert");
    card.WaitPresent(true);
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);
}

TEST_F(LibraryPcsc, ReadAndCloseNeedAnOpenPort) {
    card.Start(0, "04030201");
    EXPECT_FALSE(ReadCard().ok) << "read before open";
    EXPECT_EQ(CloseReadCardPort(), 0) << "close before open";
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_EQ(OpenPort(), 1) << "open while open";
    EXPECT_TRUE(ReadCard().ok);
    EXPECT_NE(CloseReadCardPort(), 0);
    EXPECT_FALSE(ReadCard().ok) << "read after close";
    EXPECT_EQ(CloseReadCardPort(), 0) << "close after close";
}

TEST_F(LibraryPcsc, ServiceNotRunningAndRestarted) {
    if (library::MachineConfiguresNfcDevice()) {
        GTEST_SKIP() << "this machine's libnfc configuration names a device: no -1 there";
    }
    pcscd.Stop();
    EXPECT_EQ(OpenPort(false), kNoService);
    EXPECT_FALSE(ReadCard().ok);

    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.Start(0, "04030201");
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_TRUE(ReadCard().ok);

    // pcscd restarts under an open port: the old context is dead, so the
    // read fails; opening again makes a new one and reads.
    pcscd.Stop();
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.WaitPresent(true);
    EXPECT_FALSE(ReadCard().ok);
    EXPECT_EQ(OpenPort(), 1);
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);
}

TEST_F(LibraryPcsc, SettingChoosesTheReaderByName) {
    card.Start(0, "04030201");
    setenv("PREADCARD_READER", "pcsc:PCD 00 01", 1);
    EXPECT_EQ(OpenPort(), 2);
    Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0u) << "the card lies in the other reader";

    harness::VirtualCard second;
    second.Start(1, "0A0B0C0D");
    read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x0D0C0B0Au);

    setenv("PREADCARD_READER", "pcsc:Virtual", 1);
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_EQ(ReadCard().number, 0x01020304u);

    setenv("PREADCARD_READER", "pcsc:ACR122U", 1);
    EXPECT_EQ(OpenPort(false), kNoMatchingReader);
    EXPECT_FALSE(ReadCard().ok) << "a failed open leaves the port closed";
    second.Stop();
}

TEST(LibraryPcscNoReader, ServiceWithoutReaders) {
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_EMPTY_CONFIG_DIR, 0);
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port), 0);
    EXPECT_EQ(port, kNoReader);
    pcscd.Stop();
}

}  // namespace
