// libpreadcard's libnfc backend through its C interface, against the real
// libnfc with its pn532_uart driver talking to a virtual PN532 on a
// pseudo-terminal; and one card read through PC/SC and through libnfc.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "preadcard/preadcard.h"
#include "tests/harness/child_process.h"
#include "tests/harness/library_calls.h"
#include "tests/harness/nfc_harness.h"
#include "tests/harness/pcsc_harness.h"

#ifndef PCSC_CONFIG_DIR
#error "PCSC_CONFIG_DIR must name the reader configuration for the tests"
#endif

namespace {

using library::OpenPort;
using library::Read;
using library::ReadCard;

class LibraryNfc : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("PREADCARD_READER");
        unsetenv("LIBNFC_INTRUSIVE_SCAN");
        harness::HideAttachedNfcDevices();
    }
    void TearDown() override {
        CloseReadCardPort();
        device.Stop();
        unsetenv("PREADCARD_READER");
        unsetenv("LIBNFC_DEVICE");
    }
    void UseDevice() { setenv("PREADCARD_READER", device.setting().c_str(), 1); }
    // Starts the device with card 04A21BC3 as libnfc's configured device.
    void ConfigureDevice() {
        device.Start("04A21BC3");
        setenv("LIBNFC_DEVICE", device.connstring().c_str(), 1);
    }
    // The port opens on the libnfc device and reads its card.
    void ExpectLibnfcReadsTheCard(const char *why = "") {
        EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE) << why;
        const Read read = ReadCard();
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.number, 0xC31BA204u);
    }

    harness::VirtualPn532 device;
};

TEST_F(LibraryNfc, SelectsOnceAndLeavesTheFieldOffBetweenReads) {
    device.Start("04A21BC3");
    UseDevice();
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE);
    EXPECT_FALSE(device.FieldOn()) << "after open";
    for (const char *state : {"uid 04A21BC3", "nocard"}) {
        SCOPED_TRACE(state);
        device.Command(state);
        const int before = device.Selects();
        EXPECT_TRUE(ReadCard(true).ok);
        EXPECT_EQ(device.Selects(), before + 1);
        EXPECT_FALSE(device.FieldOn());
    }
}

TEST_F(LibraryNfc, FaultsFailTheReadAndTheDeviceIsUsedAgainOnceItAnswers) {
    device.Start("04A21BC3");
    UseDevice();
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE);
    using Clock = std::chrono::steady_clock;
    struct Fault {
        const char *start;
        const char *end;
    };
    for (const Fault &fault :
         {Fault{"broken", nullptr}, Fault{"silent", "wake"}, Fault{"gone", "back"}}) {
        SCOPED_TRACE(fault.start);
        device.Command(fault.start);
        const auto began = Clock::now();
        EXPECT_FALSE(ReadCard(true).ok);  // the fault is for one read
        if (fault.end != nullptr) {
            EXPECT_FALSE(ReadCard().ok) << "while the fault lasts";
            device.Command(fault.end);
        }
        // No hang: libnfc's own time-outs bound a read, twice over at most.
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
        const Read read = ReadCard();
        EXPECT_TRUE(read.ok) << "the next read after the fault";
        EXPECT_EQ(read.number, 0xC31BA204u);
    }
}

// libnfc is kept quiet without the library touching the environment while
// the host's threads run: another thread that reads LIBNFC_LOG_LEVEL and
// writes a variable of its own through opens and reads sees the one never
// change and keeps the other. (The library set LIBNFC_LOG_LEVEL=0 once, as
// it loaded: this test runs without it or a debug setting.)
TEST_F(LibraryNfc, OpensLeaveTheHostsEnvironmentAlone) {
    device.Start("04A21BC3");
    UseDevice();
    const char *level = std::getenv("LIBNFC_LOG_LEVEL");
    const std::string before = level != nullptr ? level : "(unset)";
    EXPECT_EQ(before, "0");
    setenv("ZELVIK_HOST_VALUE", "0", 1);  // there before the thread, which only changes it
    std::atomic<bool> done{false};
    std::atomic<long> level_changed{0}, host_lost{0}, looks{0};
    std::thread host([&] {
        for (int i = 0; !done; ++i) {
            const char *now = std::getenv("LIBNFC_LOG_LEVEL");
            if (before != (now != nullptr ? now : "(unset)")) {
                ++level_changed;
            }
            const std::string mine = std::to_string(i % 10);
            setenv("ZELVIK_HOST_VALUE", mine.c_str(), 1);
            const char *back = std::getenv("ZELVIK_HOST_VALUE");
            if (back == nullptr || mine != back) {
                ++host_lost;
            }
            ++looks;
            // Gives way at each look: under valgrind, which runs one thread
            // at a time, a thread that never does would starve the opens.
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE);
        EXPECT_TRUE(ReadCard().ok);
        EXPECT_NE(CloseReadCardPort(), 0);
    }
    done = true;
    host.join();
    EXPECT_GT(looks, 0);
    EXPECT_EQ(level_changed, 0) << "LIBNFC_LOG_LEVEL changed under the host's thread";
    EXPECT_EQ(host_lost, 0) << "the host's own variable lost";
    unsetenv("ZELVIK_HOST_VALUE");
}

TEST_F(LibraryNfc, OpenSaysWhyTheDeviceFailed) {
    device.Start("04A21BC3");
    device.Command("gone");
    UseDevice();
    EXPECT_EQ(OpenPort(false), PREADCARD_NFC_DEVICE_FAILED) << "the named device is not there";
    EXPECT_FALSE(ReadCard().ok) << "a failed open leaves the port closed";
    device.Command("back");
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE);
    EXPECT_TRUE(ReadCard().ok);

    // Open again while open, with the device gone and back meanwhile.
    device.Command("gone");
    EXPECT_EQ(OpenPort(false), PREADCARD_NFC_DEVICE_FAILED);
    device.Command("back");
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE);

    device.Command("silent");
    CloseReadCardPort();
    EXPECT_EQ(OpenPort(false), PREADCARD_NFC_DEVICE_FAILED) << "a device that does not answer";
}

// A handle's list tells the device's state from the select it makes: a
// card, none, a device that answered badly (unavailable for now), one that
// went away (gone, until it is back).
TEST_F(LibraryNfc, ListTellsTheDevicesState) {
    device.Start("04A21BC3");
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen(device.setting().c_str(), &reader, &port), 0);
    const auto state = [reader] {
        PreadcardReaderEntry entry = {};
        uint32_t count = 1;
        int32_t reason = 99;
        EXPECT_NE(PreadcardListReaders(reader, &entry, sizeof(entry), &count, &reason), 0);
        EXPECT_EQ(entry.port, PREADCARD_PORT_NFC_DEVICE);
        return entry.state;
    };
    EXPECT_EQ(state(), PREADCARD_STATE_CARD);
    device.Command("nocard");
    EXPECT_EQ(state(), PREADCARD_STATE_EMPTY);
    device.Command("broken");
    EXPECT_EQ(state(), PREADCARD_STATE_UNAVAILABLE) << "an answer with a bad checksum";
    device.Command("uid 04A21BC3");
    EXPECT_EQ(state(), PREADCARD_STATE_CARD) << "answering well again";
    device.Command("gone");
    int32_t gone = state();
    for (int i = 0; i < 3 && gone != PREADCARD_STATE_GONE; ++i) {
        gone = state();  // a select that failed first, then no device to open
    }
    EXPECT_EQ(gone, PREADCARD_STATE_GONE);
    device.Command("back");
    EXPECT_EQ(state(), PREADCARD_STATE_CARD) << "back";
    EXPECT_NE(PreadcardClose(reader), 0);
}

// Two opens of one device (two handles, or the port and a handle, from
// threads of their own): libnfc lets each open it, so the library lets
// each call to libnfc go whole before the next: every read from both at
// once gives the card, and none ever a frame meant for the other.
TEST_F(LibraryNfc, OneDeviceOpenedTwiceReadsFromBothAtOnce) {
    device.Start("04A21BC3");
    UseDevice();
    PreadcardReader *handle = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen(device.setting().c_str(), &handle, &port), 0);
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_NFC_DEVICE) << "the port beside the handle";
    std::atomic<int> wrong{0};
    std::thread other([&] {
        for (int i = 0; i < 15; ++i) {
            PreadcardCardInfo info = {};
            info.size = sizeof(info);
            if (PreadcardRead(handle, nullptr, &info) == 0 || info.card_number != 0xC31BA204u) {
                ++wrong;
            }
        }
    });
    for (int i = 0; i < 15; ++i) {
        if (ReadCard().number != 0xC31BA204u) {
            ++wrong;
        }
    }
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(PreadcardClose(handle), 0);
}

TEST_F(LibraryNfc, FirstDeviceIsLibnfcsChoice) {
    if (harness::MachineConfiguresNfcDevice()) {
        GTEST_SKIP() << "this machine's libnfc configuration names a device";
    }
    setenv("PREADCARD_READER", "nfc", 1);
    EXPECT_EQ(OpenPort(false), PREADCARD_NO_NFC_DEVICE) << "no device configured, none on USB";

    ConfigureDevice();
    ExpectLibnfcReadsTheCard();
}

// pcscd goes away under an open port while a libnfc device is attached:
// the next open makes the whole choice again, and one open finds libnfc's.
TEST_F(LibraryNfc, DefaultChoosesAgainOnReopen) {
    harness::Pcscd pcscd;
    harness::VirtualCard card;
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.Start(0, "04030201");
    ConfigureDevice();
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_FIRST_PCSC_READER);
    EXPECT_EQ(ReadCard().number, 0x01020304u);

    card.Stop();
    pcscd.Stop();
    ExpectLibnfcReadsTheCard("one open, with pcscd gone");
}

// A desk with PC/SC readers (a laptop's own contact slot) and a PN532 board:
// the default asks the PC/SC readers, then the libnfc device.
TEST_F(LibraryNfc, DefaultAsksLibnfcAfterEmptyPcscReaders) {
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    ConfigureDevice();
    EXPECT_EQ(OpenPort(), PREADCARD_PORT_FIRST_PCSC_READER) << "PC/SC has readers";
    Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0xC31BA204u) << "the PN532's card";

    device.Command("nocard");
    read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0u) << "no card anywhere";

    // A card on a PC/SC reader comes first.
    harness::VirtualCard card;
    card.Start(1, "04030201");
    device.Command("uid 04A21BC3");
    EXPECT_EQ(ReadCard().number, 0x01020304u);
    card.Stop();
    pcscd.Stop();
}

// No pcscd runs in this test (it holds the pcscd lock).
TEST_F(LibraryNfc, DefaultFallsBackToLibnfcWithoutPcscd) {
    if (harness::MachineConfiguresNfcDevice()) {
        GTEST_SKIP() << "this machine's libnfc configuration names a device";
    }
    EXPECT_EQ(OpenPort(false), PREADCARD_NO_SERVICE)
        << "no pcscd and no libnfc device: PC/SC's reason";

    ConfigureDevice();
    ExpectLibnfcReadsTheCard();
}

TEST_F(LibraryNfc, LibnfcsOwnNfcListSeesTheVirtualCard) {
    device.Start("04A21BC3");
    const std::string command = "LIBNFC_DEVICE=" + device.connstring() + " nfc-list 2>&1";
    int status = -1;
    const std::string output = harness::CommandOutput(command, &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("UID (NFCID1): 04  a2  1b  c3"), std::string::npos) << output;
}

TEST_F(LibraryNfc, SameCardSameNumberThroughPcscAndLibnfc) {
    harness::Pcscd pcscd;
    harness::VirtualCard card;
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.Start(0, "04A21BC3");
    device.Start("04A21BC3");

    Read reads[2];
    const std::string settings[2] = {"pcsc", device.setting()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(settings[i]);
        setenv("PREADCARD_READER", settings[i].c_str(), 1);
        OpenPort();
        reads[i] = ReadCard();
        EXPECT_TRUE(reads[i].ok);
        CloseReadCardPort();
    }
    EXPECT_EQ(reads[0].number, 0xC31BA204u);
    EXPECT_EQ(reads[1].number, reads[0].number);
    EXPECT_EQ(reads[1].extra, reads[0].extra);
    card.Stop();
    pcscd.Stop();
}

}  // namespace
