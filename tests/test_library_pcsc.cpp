// libpreadcard's PC/SC backend through its C interface, against a real
// pcscd with the virtual reader and virtual cards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <PCSC/winscard.h>

#include "preadcard/preadcard.h"
#include "tests/doubles/pcsc_refusal.h"
#include "tests/doubles/pcsc_states.h"
#include "tests/harness/library_calls.h"
#include "tests/harness/nfc_harness.h"
#include "tests/harness/pcsc_harness.h"
#include "tests/harness/scratch.h"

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

// pcscd's refusals by polkit, from a stand-in that answers as pcsc-lite 2
// does (the real one refuses only on Debian 13, and only at the open):
// access_pcsc refused fails the open with its own number; access_pcsc
// allowed but access_card refused opens the port and fails each read with
// a reason of its own, not as a fault of the reader.
TEST_F(LibraryPcsc, RefusalsByTheServiceAreNamed) {
    card.Start(0, "04A21BC3");
    setenv("PREADCARD_READER", "pcsc", 1);
    doubles::RefusePcsc(doubles::PcscRefusal::kService);
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port), 0);
    EXPECT_EQ(port, PREADCARD_SERVICE_REFUSED);

    doubles::RefusePcsc(doubles::PcscRefusal::kNone);
    EXPECT_EQ(OpenPort(), 1);
    doubles::RefusePcsc(doubles::PcscRefusal::kCard);
    const Read refused = ReadCard();
    doubles::RefusePcsc(doubles::PcscRefusal::kNone);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.number, 0u);
    EXPECT_EQ(refused.info.outcome, PREADCARD_OUTCOME_FAILED);
    EXPECT_EQ(refused.info.reason, PREADCARD_REASON_SERVICE_REFUSED);
    EXPECT_STREQ(refused.info.reader, "Virtual PCD 00 00");
    const Read allowed = ReadCard();
    EXPECT_TRUE(allowed.ok) << "allowed again, the same port reads";
    EXPECT_EQ(allowed.number, 0xC31BA204u);
}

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
        int32_t reason;  // ReadIdCardInfo's
        uint32_t status_word;
    };
    constexpr int32_t kSw = PREADCARD_REASON_STATUS_WORD;
    constexpr int32_t kLength = PREADCARD_REASON_UID_LENGTH;
    const Case cases[] = {
        {"sw 6A81", 0xEEEEEEEE, kSw, 0x6A81},
        {"sw 6300", 0xEEEEEEEE, kSw, 0x6300},
        {"raw 04A21BC36A81", 0xEEEEEEEE, kSw, 0x6A81},  // a 4-byte UID, but not 90 00
        {"raw 04A21BC36300", 0xEEEEEEEE, kSw, 0x6300},
        {"sw 6C04", 0xEEEEEEEE, kSw, 0x6C04},
        {"uid 04112233445566", 7, PREADCARD_REASON_UID_7_BYTES, 0},
        {"uid 04112233445566778899", 10, PREADCARD_REASON_UID_10_BYTES, 0},
        {"uid 010203", 3, kLength, 0},
        {"uid 0102030405", 5, kLength, 0},
        {"raw 01020304", 0xEEEEEEEE, kSw, 0x0304},
        {"raw 0102030490", 0xEEEEEEEE, kSw, 0x0490},
        {"raw 9000", 0, kLength, 0},
        {"raw FF", 0xEEEEEEEE, PREADCARD_REASON_NO_ANSWER, 0},
        {"uid 00000000", 4, PREADCARD_REASON_ALL_ZERO_UID, 0},
        {"raw 0102030462829000", 0xEEEEEEEE, kLength, 0},
        {"uid 08A21BC3", 4, PREADCARD_REASON_RANDOM_ID, 0},  // a random ID
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        card.Command(c.command);
        Read read = ReadCard();
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.number, 0u) << "a failed read leaves 0";
        if (c.extra != 0xEEEEEEEE) {
            EXPECT_EQ(read.extra, c.extra);
        }
        EXPECT_EQ(read.info.reason, c.reason);
        EXPECT_EQ(read.info.status_word, c.status_word);
        EXPECT_EQ(read.info.outcome, c.reason == PREADCARD_REASON_NO_ANSWER
                                         ? PREADCARD_OUTCOME_FAILED
                                         : PREADCARD_OUTCOME_REFUSED);
        EXPECT_STREQ(read.info.reader, harness::kSlot0);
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

    // pcscd restarts under an open port: the old context is dead, and the
    // read makes a new one without a new open.
    pcscd.Stop();
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.WaitPresent(true);
    Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);

    // While the service is away the read fails; the next one tries again.
    pcscd.Stop();
    read = ReadCard();
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.info.reason, PREADCARD_REASON_SERVICE_GONE);
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    card.WaitPresent(true);
    read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);

    EXPECT_NE(CloseReadCardPort(), 0);
    EXPECT_FALSE(ReadCard().ok) << "a read after close";
}

// pcscd's serial readers are fixed when it starts, and vpcd serves one
// reader per pcscd: a reader plugged in after the open is pcscd restarted
// with a reader of another name in place of the first, whose card the next
// read finds.
TEST_F(LibraryPcsc, AReaderPluggedInAfterTheOpenIsAsked) {
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_EQ(ReadCard().number, 0u);
    pcscd.Stop();
    pcscd.Start(PCSC_PLUGGED_CONFIG_DIR, 2);
    card.Start(3, "0A0B0C0D");
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x0D0C0B0Au);
}

// The reader that the setting chose is unplugged under an open port (pcscd
// serves another in its place): the read fails and says that the reader is
// gone, naming it.
TEST_F(LibraryPcsc, TheChosenReaderGoneIsNamed) {
    card.Start(0, "04030201");
    setenv("PREADCARD_READER", "pcsc:Virtual PCD 00 00", 1);
    EXPECT_EQ(OpenPort(), 1);
    pcscd.Stop();
    pcscd.Start(PCSC_PLUGGED_CONFIG_DIR, 2);
    const Read read = ReadCard();
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.info.outcome, PREADCARD_OUTCOME_FAILED);
    EXPECT_EQ(read.info.reason, PREADCARD_REASON_READER_GONE);
    EXPECT_STREQ(read.info.reader, harness::kSlot0);
}

// Readers on a desk that hold a card which is not a card to read: a
// security key is always in its reader and answers GET DATA with 6E 00. The
// first four-byte UID with 90 00 gives the number; a contact card's other
// answer is passed over; a contactless card's bad answer fails the read
// only when no reader gives a number.
TEST_F(LibraryPcsc, EveryCardOnTheDeskIsAsked) {
    struct Case {
        const char *what;
        const char *slot0_atr;     // "" for the contactless MIFARE card
        const char *slot0_answer;  // its answer to GET DATA
        const char *slot1_uid;     // a good card in slot 1, or nullptr
        bool ok;
        uint32_t number;
    };
    const Case cases[] = {
        {"a security key, then a card", harness::kSecurityKeyAtr, "sw 6E00", "A1B2C3D4", true,
         0xD4C3B2A1},
        {"a contactless card answering 6A 81, then a card", "", "sw 6A81", "A1B2C3D4", true,
         0xD4C3B2A1},
        {"a contactless card with a 7-byte UID, then a card", "", "uid 04112233445566", "A1B2C3D4",
         true, 0xD4C3B2A1},
        {"a security key alone", harness::kSecurityKeyAtr, "sw 6E00", nullptr, true, 0},
        {"a security key answering 90 00 with 8 bytes alone", harness::kSecurityKeyAtr,
         "uid 0102030405060708", nullptr, true, 0},
        {"a contactless card answering 6A 81 alone", "", "sw 6A81", nullptr, false, 0},
    };
    EXPECT_EQ(OpenPort(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        harness::VirtualCard first;
        harness::VirtualCard second;
        first.Start(0, "01020304", c.slot0_atr);
        first.Command(c.slot0_answer);
        if (c.slot1_uid != nullptr) {
            second.Start(1, c.slot1_uid);
        }
        const Read read = ReadCard();
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.number, c.number);
        second.Stop();
        first.Stop();
        first.WaitPresent(false);
        if (c.slot1_uid != nullptr) {
            second.WaitPresent(false);
        }
    }
}

// PREADCARD_DEBUG_FILE naming a new file of the test's own while it lives;
// Lines() ends the setting and gives what the library wrote.
class DebugFile {
  public:
    DebugFile() {
        const int fd = mkstemp(path_.data());
        EXPECT_GE(fd, 0);
        close(fd);
        setenv("PREADCARD_DEBUG_FILE", path_.data(), 1);
    }
    ~DebugFile() {
        unsetenv("PREADCARD_DEBUG_FILE");
        unlink(path_.data());
    }
    std::string Lines() {
        unsetenv("PREADCARD_DEBUG_FILE");
        std::ifstream file(path_.data());
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    }

  private:
    std::vector<char> path_ = harness::ScratchTemplate("preadcard-debug");
};

// PREADCARD_DEBUG_FILE: one line for each reader that a read asks, in a
// file, as a program without a console needs.
TEST_F(LibraryPcsc, DebugLinesGoToTheFile) {
    DebugFile debug;
    card.Start(0, "01020304", harness::kSecurityKeyAtr);
    card.Command("sw 6E00");
    harness::VirtualCard second;
    second.Start(1, "A1B2C3D4");
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_EQ(ReadCard().number, 0xD4C3B2A1u);
    const std::string lines = debug.Lines();
    std::cout << lines;
    // The key is passed over by its ATR in the reader's state, unasked.
    EXPECT_NE(lines.find("preadcard: reader \"Virtual PCD 00 00\": contact card (by its ATR): "
                         "passed over\n"),
              std::string::npos);
    EXPECT_NE(lines.find("preadcard: reader \"Virtual PCD 00 01\": contactless card, 90 00 with a "
                         "UID of 4 bytes: read\n"),
              std::string::npos);
    second.Stop();
}

// An empty reader is passed over by its state, never connected to: its
// debug line says "no card" alone, not the connect's SCARD_E_NO_SMARTCARD.
TEST_F(LibraryPcsc, AnEmptyReaderIsPassedOverUnasked) {
    DebugFile debug;
    harness::VirtualCard second;
    second.Start(1, "A1B2C3D4");
    EXPECT_EQ(OpenPort(), 1);
    EXPECT_EQ(ReadCard().number, 0xD4C3B2A1u);
    const std::string lines = debug.Lines();
    EXPECT_NE(lines.find("preadcard: reader \"Virtual PCD 00 00\": no card\n"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("SCARD_E_NO_SMARTCARD"), std::string::npos)
        << "the empty reader was connected to:\n"
        << lines;
    second.Stop();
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
    EXPECT_FALSE(read.ok) << "the first reader's card is held by another program, the second "
                             "reader has none";

    SCardDisconnect(held, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);
    second.Stop();
}

// Another program holds a reader for itself (a security key's agent, say):
// its state says so, and the read passes it over without a connect. A key
// is not a card of ours: beside an empty reader the answer is "no card".
// A contactless card held so is a card that could not be read: the read
// fails unless another reader gives a number.
TEST_F(LibraryPcsc, AHeldReaderIsPassedOver) {
    struct Case {
        const char *what;
        const char *held_atr;   // "" for the contactless MIFARE card
        const char *slot1_uid;  // a good card in slot 1, or nullptr
        bool ok;
        uint32_t number;
    };
    const Case cases[] = {
        {"a held security key beside an empty reader", harness::kSecurityKeyAtr, nullptr, true, 0},
        {"a held security key, the card on the second reader", harness::kSecurityKeyAtr, "A1B2C3D4",
         true, 0xD4C3B2A1},
        {"a held contactless card beside an empty reader", "", nullptr, false, 0},
        {"a held contactless card, a card on the second reader", "", "A1B2C3D4", true, 0xD4C3B2A1},
    };
    EXPECT_EQ(OpenPort(), 1);
    SCARDCONTEXT other;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other), SCARD_S_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        harness::VirtualCard held;
        harness::VirtualCard second;
        held.Start(0, "01020304", c.held_atr);
        if (c.slot1_uid != nullptr) {
            second.Start(1, c.slot1_uid);
        }
        SCARDHANDLE handle;
        DWORD protocol;
        ASSERT_EQ(SCardConnect(other, harness::kSlot0, SCARD_SHARE_EXCLUSIVE,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol),
                  SCARD_S_SUCCESS);
        const Read read = ReadCard();
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.number, c.number);
        if (!c.ok) {
            EXPECT_EQ(read.info.reason, PREADCARD_REASON_CARD_HELD);
        }
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
        second.Stop();
        held.Stop();
        held.WaitPresent(false);
        if (c.slot1_uid != nullptr) {
            second.WaitPresent(false);
        }
    }
    SCardReleaseContext(other);
}

// With good cards in both readers the first in list order is read, and the
// second reader is not even connected to.
TEST_F(LibraryPcsc, TheFirstCardWins) {
    DebugFile debug;
    card.Start(0, "04030201");
    harness::VirtualCard second;
    second.Start(1, "0A0B0C0D");
    EXPECT_EQ(OpenPort(), 1);
    const Read read = ReadCard();
    const std::string lines = debug.Lines();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0x01020304u);
    EXPECT_EQ(lines.find("Virtual PCD 00 01"), std::string::npos)
        << "the second reader was asked:\n"
        << lines;
    second.Stop();
}

// PREADCARD_READER=pcsc:NAME chose a reader that is gone at the next read
// (unplugged, or the service restarted without it): the read fails; it
// never says that no card lies on a reader that is not there.
TEST_F(LibraryPcsc, AChosenReaderThatVanishedFailsTheRead) {
    setenv("PREADCARD_READER", "pcsc:Virtual PCD 00 01", 1);
    EXPECT_EQ(OpenPort(), 2);
    EXPECT_TRUE(ReadCard().ok) << "an empty reader: no card";
    pcscd.Stop();
    pcscd.Start(PCSC_PLUGGED_CONFIG_DIR, 2);
    card.Start(2, "04030201");
    const Read read = ReadCard();
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.number, 0u);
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

// A door's two readers side by side: a handle on each, each read from a
// thread of its own at the same time as the other, and neither ever gives
// the other's card; the port of GetReadCardPort stays open beside them and
// is not disturbed. One handle over both lists both, each with its card and
// the setting that opens it alone.
TEST_F(LibraryPcsc, TwoHandlesReadTwoReadersAtOnce) {
    card.Start(0, "04A21BC3");
    harness::VirtualCard second;
    second.Start(1, "11223344");
    setenv("PREADCARD_READER", "pcsc", 1);
    library::OpenPort();
    struct Door {
        const char *setting;
        const char *reader;
        uint32_t number;
    };
    const Door doors[] = {{"pcsc:Virtual PCD 00 00", harness::kSlot0, 0xC31BA204},
                          {"pcsc:Virtual PCD 00 01", harness::kSlot1, 0x44332211}};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (const Door &door : doors) {
        threads.emplace_back([&door, &wrong, &reads] {
            PreadcardReader *reader = nullptr;
            int32_t port = 0;
            if (PreadcardOpen(door.setting, &reader, &port) == 0) {
                ++wrong;
                return;
            }
            for (int i = 0; i < 60; ++i) {
                PreadcardCardInfo info = {};
                info.size = sizeof(info);
                const bool ok = PreadcardRead(reader, nullptr, &info) != 0;
                ++reads;
                if (!ok || info.card_number != door.number ||
                    std::strcmp(info.reader, door.reader) != 0) {
                    ++wrong;
                }
            }
            if (PreadcardClose(reader) == 0) {
                ++wrong;
            }
        });
    }
    // The port, meanwhile, from this thread.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(library::ReadCard(true).number, 0xC31BA204u);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reads.load(), 120);
    EXPECT_NE(CloseReadCardPort(), 0);

    PreadcardReader *both = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen("", &both, &port), 0);
    PreadcardReaderEntry entries[2];
    uint32_t count = 1;
    int32_t reason = 99;
    EXPECT_EQ(PreadcardListReaders(both, entries, sizeof(entries[0]), &count, &reason), 0)
        << "room for one of two";
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(reason, PREADCARD_REASON_NONE);
    ASSERT_NE(PreadcardListReaders(both, entries, sizeof(entries[0]), &count, &reason), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(entries[i].name, doors[i].reader);
        EXPECT_STREQ(entries[i].setting, doors[i].setting);
        EXPECT_EQ(entries[i].state, PREADCARD_STATE_CARD);
        EXPECT_EQ(entries[i].backend, PREADCARD_BACKEND_PCSC);
        PreadcardCardInfo info = {};
        info.size = sizeof(info);
        EXPECT_NE(PreadcardRead(both, entries[i].setting, &info), 0);
        EXPECT_EQ(info.card_number, doors[i].number);
    }
    // A card lifted from one reader: the wait tells it, the list shows it.
    second.Command("remove");
    EXPECT_NE(PreadcardWait(both, 20000), 0);
    second.WaitPresent(false);
    ASSERT_NE(PreadcardListReaders(both, entries, sizeof(entries[0]), &count, &reason), 0);
    EXPECT_EQ(entries[0].state, PREADCARD_STATE_CARD);
    EXPECT_EQ(entries[1].state, PREADCARD_STATE_EMPTY);
    // The service gone: the list says why, and the wait does not spin.
    pcscd.Stop();
    EXPECT_NE(PreadcardWait(both, 20000), 0);
    EXPECT_EQ(PreadcardListReaders(both, entries, sizeof(entries[0]), &count, &reason), 0);
    EXPECT_EQ(reason, PREADCARD_REASON_SERVICE_GONE);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(PreadcardClose(both), 0);
}

// A handle's list as the service tells each reader's state: another
// program's shared connection (INUSE) is a card that can be read; its
// exclusive one is a card held; a reader the service tells as IGNORE is
// gone, and a read passes it over.
TEST_F(LibraryPcsc, ListsEachStateAsTheServiceTellsIt) {
    card.Start(0, "04A21BC3");
    SCARDCONTEXT other;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other), SCARD_S_SUCCESS);
    struct Case {
        const char *what;
        DWORD share;      // another program's connection to slot 0's card; 0 for none
        bool ignored;     // the service tells slot 0 as IGNORE
        int32_t state;    // slot 0's entry
        int32_t outcome;  // a read of every reader
    };
    const Case cases[] = {
        {"no other program", 0, false, PREADCARD_STATE_CARD, PREADCARD_OUTCOME_NUMBER},
        {"another program's shared connection", SCARD_SHARE_SHARED, false, PREADCARD_STATE_CARD,
         PREADCARD_OUTCOME_NUMBER},
        {"another program's exclusive connection", SCARD_SHARE_EXCLUSIVE, false,
         PREADCARD_STATE_CARD_HELD, PREADCARD_OUTCOME_FAILED},
        {"told as IGNORE", 0, true, PREADCARD_STATE_GONE, PREADCARD_OUTCOME_NO_CARD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SCARDHANDLE held = 0;
        DWORD protocol = 0;
        if (c.share != 0) {
            ASSERT_EQ(SCardConnect(other, harness::kSlot0, c.share,
                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &held, &protocol),
                      SCARD_S_SUCCESS);
        }
        doubles::TellIgnored(c.ignored ? harness::kSlot0 : "");
        PreadcardReader *reader = nullptr;
        int32_t port = 0;
        ASSERT_NE(PreadcardOpen("pcsc", &reader, &port), 0);
        PreadcardReaderEntry entries[2] = {};
        uint32_t count = 2;
        int32_t reason = 99;
        ASSERT_NE(PreadcardListReaders(reader, entries, sizeof(entries[0]), &count, &reason), 0);
        EXPECT_EQ(entries[0].state, c.state);
        EXPECT_EQ(entries[1].state, PREADCARD_STATE_EMPTY);
        PreadcardCardInfo info = {};
        info.size = sizeof(info);
        PreadcardRead(reader, nullptr, &info);
        EXPECT_EQ(info.outcome, c.outcome);
        EXPECT_NE(PreadcardClose(reader), 0);
        doubles::TellIgnored("");
        if (c.share != 0) {
            SCardDisconnect(held, SCARD_LEAVE_CARD);
        }
    }
    SCardReleaseContext(other);
}

// A service whose state reads fail: the list still names the readers, as
// unavailable; a read still reads the card, connecting to each reader; a
// wait never returns at once (a loop of waits and lists must not spin),
// and spends next to no CPU. Once the states can be read again, a wait
// waits for a change, and after one, for the next.
TEST_F(LibraryPcsc, StateReadsThatFailNeitherSpinNorHideTheCard) {
    card.Start(0, "04A21BC3");
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen("pcsc", &reader, &port), 0);
    doubles::FailStateReads(true);
    PreadcardReaderEntry entries[2] = {};
    uint32_t count = 2;
    int32_t reason = 99;
    ASSERT_NE(PreadcardListReaders(reader, entries, sizeof(entries[0]), &count, &reason), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[0].state, PREADCARD_STATE_UNAVAILABLE);
    PreadcardCardInfo info = {};
    info.size = sizeof(info);
    EXPECT_NE(PreadcardRead(reader, nullptr, &info), 0);
    EXPECT_EQ(info.card_number, 0xC31BA204u);
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        const auto one = std::chrono::steady_clock::now();
        EXPECT_NE(PreadcardWait(reader, 5000), 0) << "look again";
        EXPECT_GE(std::chrono::steady_clock::now() - one, std::chrono::milliseconds(100))
            << "not at once";
        PreadcardListReaders(reader, entries, sizeof(entries[0]), &count, &reason);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_LT(used, wall / 2) << "CPU " << used << " s in " << wall << " s";
    doubles::FailStateReads(false);
    ASSERT_NE(PreadcardListReaders(reader, entries, sizeof(entries[0]), &count, &reason), 0);
    EXPECT_EQ(entries[0].state, PREADCARD_STATE_CARD);
    const auto start_quiet = std::chrono::steady_clock::now();
    EXPECT_EQ(PreadcardWait(reader, 300), 0) << "nothing changed";
    EXPECT_GE(std::chrono::steady_clock::now() - start_quiet, std::chrono::milliseconds(290));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // After a change the wait waits again, from the states it was told
        // (a service may tell a lift in more than one step: a few waits).
        bool quiet = i == 0;
        for (int tries = 0; tries < 5 && !quiet; ++tries) {
            quiet = PreadcardWait(reader, 300) == 0;
        }
        EXPECT_TRUE(quiet) << "every wait after the change returned at once";
        card.Command(i == 0 ? "remove" : "insert");
        EXPECT_NE(PreadcardWait(reader, 20000), 0) << "the card lifted, then laid again";
        card.WaitPresent(i != 0);
    }
    EXPECT_NE(PreadcardClose(reader), 0);
}

// A handle reads only the readers that its setting covers: asked for
// another reader by its entry's setting, it gives no card of that reader's.
TEST_F(LibraryPcsc, AHandleReadsOnlyItsOwnReaders) {
    harness::VirtualCard second;
    second.Start(1, "11223344");
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen("pcsc:Virtual PCD 00 00", &reader, &port), 0);
    EXPECT_EQ(port, 1);
    PreadcardCardInfo info = {};
    info.size = sizeof(info);
    EXPECT_EQ(PreadcardRead(reader, "pcsc:Virtual PCD 00 01", &info), 0);
    EXPECT_EQ(info.outcome, PREADCARD_OUTCOME_FAILED);
    EXPECT_EQ(info.reason, PREADCARD_REASON_READER_GONE);
    EXPECT_EQ(info.card_number, 0u);
    info = {};
    info.size = sizeof(info);
    EXPECT_NE(PreadcardRead(reader, "pcsc:Virtual PCD 00 00", &info), 0);
    EXPECT_EQ(info.outcome, PREADCARD_OUTCOME_NO_CARD) << "its own reader is empty";
    EXPECT_NE(PreadcardClose(reader), 0);
}

TEST(LibraryPcscNoReader, ServiceWithoutReaders) {
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_EMPTY_CONFIG_DIR, 0);
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port), 0);
    EXPECT_EQ(port, PREADCARD_NO_READER);
    pcscd.Stop();
}

// pcsc-lite 2 asks polkit about each client; one that polkit refuses (a
// service user, an SSH session) is told so by its own number, with the
// reason in the debug line.
TEST(LibraryPcscNoReader, RefusedByPolkit) {
    if (!harness::PcscdAsksPolkit()) {
        GTEST_SKIP() << "this pcscd does not ask polkit";
    }
    harness::Pcscd pcscd;
    pcscd.Start(PCSC_CONFIG_DIR, 2, /*refused=*/true);
    setenv("PREADCARD_READER", "pcsc", 1);
    setenv("PREADCARD_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port), 0);
    const std::string debug = testing::internal::GetCapturedStderr();
    unsetenv("PREADCARD_DEBUG");
    EXPECT_EQ(port, PREADCARD_SERVICE_REFUSED);
    EXPECT_NE(debug.find("SCARD_W_SECURITY_VIOLATION"), std::string::npos) << debug;
    EXPECT_NE(debug.find("the PC/SC service refused this program: see polkit"), std::string::npos)
        << debug;
    unsetenv("PREADCARD_READER");
    pcscd.Stop();
}

}  // namespace
