// libpreadcard's PC/SC backend through its C interface, against a real
// pcscd with the virtual reader and virtual cards.
#include <gtest/gtest.h>

#include <cstdlib>

#include <PCSC/winscard.h>

#include "library_calls.h"
#include "nfc_harness.h"
#include "pcsc_harness.h"
#include "reader/uObj.h"

#ifndef PCSC_CONFIG_DIR
#error "PCSC_CONFIG_DIR must name the reader configuration for the tests"
#endif

namespace {

using library::OpenPort;
using library::Read;
using library::ReadCard;

class LibraryPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PREADCARD_READER");
        harness::HideAttachedNfcDevices();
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

TEST_F(LibraryPcsc, ReadsTheCardInTheSecondSlot) {
    card.Start(1, "A1B2C3D4");
    EXPECT_EQ(OpenPort(), 1);
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0xD4C3B2A1u);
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
        {"raw 04A21BC36A81", 0xEEEEEEEE},  // a 4-byte UID, but not 90 00
        {"raw 04A21BC36300", 0xEEEEEEEE},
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

TEST_F(LibraryPcsc, ServiceNotRunningAndRestarted) {
    if (harness::MachineConfiguresNfcDevice()) {
        GTEST_SKIP() << "this machine's libnfc configuration names a device: no -1 there";
    }
    pcscd.Stop();
    EXPECT_EQ(OpenPort(false), PREADCARD_NO_SERVICE);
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

// A reader that cannot be asked (here another program holds it for itself)
// does not stop the read: the next reader's card is read. Only when no
// reader gives a card does the read fail.
TEST_F(LibraryPcsc, AReaderThatFailsDoesNotHideTheNextOnesCard) {
    card.Start(0, "04030201");
    harness::VirtualCard second;
    second.Start(1, "0A0B0C0D");
    EXPECT_EQ(OpenPort(), 1);

    SCARDCONTEXT context;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context),
              SCARD_S_SUCCESS);
    SCARDHANDLE held;
    DWORD protocol;
    ASSERT_EQ(SCardConnect(context, harness::kSlot0, SCARD_SHARE_EXCLUSIVE,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &held, &protocol),
              SCARD_S_SUCCESS);
    Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x0D0C0B0Au) << "the second reader's card";

    second.Command("remove");
    second.WaitPresent(false);
    read = ReadCard();
    EXPECT_FALSE(read.ok) << "the first reader could not be asked, the second has no card";

    SCardDisconnect(held, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);
    second.Stop();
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
    EXPECT_EQ(OpenPort(false), PREADCARD_NO_MATCHING_READER);
    EXPECT_FALSE(ReadCard().ok) << "a failed open leaves the port closed";
    second.Stop();
}

TEST(LibraryPcscNoReader, ServiceWithoutReaders) {
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_EMPTY_CONFIG_DIR, 0);
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port), 0);
    EXPECT_EQ(port, PREADCARD_NO_READER);
    pcscd.Stop();
}

}  // namespace
