// The real window with the real libpreadcard against pcscd and the virtual
// card: faults in the middle of a read, and a long seeded soak, checking
// after every command that the window shows exactly that command's outcome.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "reader/card_number_text.h"
#include "tests/harness/pcsc_harness.h"
#include "ui/qt/uMain.h"

namespace {

// Drives the window by clicking its buttons and compares what it then displays with an expected
// snapshot. The snapshot holds the status line and the four number fields, so a stale field counts
// as an error just as a wrong status does. The fixture starts the daemon, each test starts its own
// card on it, and faults are injected through text commands to that card. The last test keeps a
// small model of port, card and answer, from which it predicts the outcome of each random command.
struct Shown {
    std::string status;
    std::string fields[4];
    bool operator==(const Shown &o) const {
        return status == o.status && fields[0] == o.fields[0] && fields[1] == o.fields[1] &&
               fields[2] == o.fields[2] && fields[3] == o.fields[3];
    }
};

std::ostream &operator<<(std::ostream &out, const Shown &s) {
    return out << "[" << s.status << " | " << s.fields[0] << " " << s.fields[1] << " "
               << s.fields[2] << " " << s.fields[3] << "]";
}

// The order is decimal and hex of the number, then decimal and hex of its bytes reversed. For
// 0x01020304 that is 16909060, 01020304, 67305985, 04030201.
Shown Success(uint32_t number) {
    const uint32_t reversed = zelvik::ReverseBytes(number);
    return {"读取卡号成功",
            {zelvik::UnsignedDecimal(number), zelvik::EightHexDigits(number),
             zelvik::UnsignedDecimal(reversed), zelvik::EightHexDigits(reversed)}};
}
// Opening and closing the port change only the status, so the fields are carried over from the
// snapshot taken before.
Shown Status(const std::string &status, const Shown &before) {
    return {status, {before.fields[0], before.fields[1], before.fields[2], before.fields[3]}};
}
// For a read that yields no number, which must also clear what an earlier read left.
Shown Empty(const std::string &status) {
    return {status, {"", "", "", ""}};
}

// UID bytes as the card sends them, for a card number.
std::string UidHex(uint32_t number) {
    // Eight hex digits and the terminating null. The low byte goes first, so 0x01020304 becomes
    // "04030201".
    char text[9];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", number & 0xFF, (number >> 8) & 0xFF,
                  (number >> 16) & 0xFF, number >> 24);
    return text;
}

// The second number in statm is the resident set in pages; with 4096-byte pages it is multiplied
// by 4. The result is 0 if the file can't be opened or parsed.
long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class WindowPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        // A value inherited from the environment could send the library to another reader than the
        // virtual one.
        unsetenv("PREADCARD_READER");
        pcscd.Start(PCSC_CONFIG_DIR, 2);
        window.show();
    }
    // The port is closed while the daemon still runs, then card and daemon stop in the reverse of
    // their starting order.
    void TearDown() override {
        CloseReadCardPortIfOpen();
        card.Stop();
        pcscd.Stop();
    }
    // Clicks without asking whether the port is open; on a closed port the command only reports
    // that closing failed.
    void CloseReadCardPortIfOpen() { window.btn3->click(); }

    Shown Now() const {
        return {window.pnl_info->text().toStdString(),
                {window.edt_X_Bin->text().toStdString(), window.edt_X_HEX->text().toStdString(),
                 window.edt_D_bin->text().toStdString(), window.edt_D_HEX->text().toStdString()}};
    }
    // click() runs the connected slot before it returns, so the snapshot is taken with no event
    // loop in between.
    Shown Open() {
        window.btn2->click();
        return Now();
    }
    Shown Read() {
        window.btn6->click();
        return Now();
    }

    // These are built before SetUp runs, so the window already exists when the daemon is started,
    // and it is destroyed first.
    harness::Pcscd pcscd;
    harness::VirtualCard card;
    Tfrm_Main window;
};

TEST_F(WindowPcsc, PcscdKilledWhileThePortIsOpen) {
    card.Start(0, "04030201");
    EXPECT_EQ(Open(), Empty("端口打开成功: 1"));
    EXPECT_EQ(Read(), Success(0x01020304));
    pcscd.Kill();
    EXPECT_EQ(Read(), Empty("读取卡号失败"));
    // The failed read has just emptied the fields, and a failed open leaves them so.
    EXPECT_EQ(Open(), Empty("端口打开失败: -1"));
    pcscd.Start(PCSC_CONFIG_DIR, 2);
    // The card is not started again, so the test waits until it is present under the new daemon
    // before opening.
    card.WaitPresent(true);
    EXPECT_EQ(Open(), Empty("端口打开成功: 1"));
    EXPECT_EQ(Read(), Success(0x01020304));
}

TEST_F(WindowPcsc, CardLeavesDuringTheRead) {
    card.Start(0, "04030201");
    Open();
    EXPECT_EQ(Read(), Success(0x01020304));
    // Takes effect during the next read, which therefore reports a failure. Only a read after the
    // removal has been noticed reports that no card is there.
    card.Command("vanish");
    EXPECT_EQ(Read(), Empty("读取卡号失败"));
    card.WaitPresent(false);
    EXPECT_EQ(Read(), Empty("未放置卡片"));
    card.Command("uid 0A0B0C0D");
    card.Command("insert");
    card.WaitPresent(true);
    EXPECT_EQ(Read(), Success(0x0D0C0B0A));
}

TEST_F(WindowPcsc, BadAnswersClearTheFields) {
    card.Start(0, "04030201");
    Open();
    for (const char *answer : {"raw 0102030405060708090A0B0C0D0E0F1011129000", "raw 0190", "raw 5A",
                               "raw 04030201", "uid 04112233445566", "sw 6A81"}) {
        SCOPED_TRACE(answer);
        // Ends the previous bad answer and fills the fields, so the check below proves that the
        // failed read cleared them.
        card.Command("uid 04030201");
        EXPECT_EQ(Read(), Success(0x01020304));
        card.Command(answer);
        EXPECT_EQ(Read(), Empty("读取卡号失败"));
    }
    card.Command("uid 04030201");
    EXPECT_EQ(Read(), Success(0x01020304));
}

TEST_F(WindowPcsc, AnotherProgramHoldsTheCardExclusively) {
    card.Start(0, "04030201");
    Open();
    EXPECT_EQ(Read(), Success(0x01020304));

    SCARDCONTEXT other;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other), SCARD_S_SUCCESS);
    SCARDHANDLE held;
    DWORD protocol;
    // An exclusive connection is refused while anyone else is connected to the card, so success
    // here also shows that the window holds no connection between reads.
    ASSERT_EQ(SCardConnect(other, harness::kSlot0, SCARD_SHARE_EXCLUSIVE,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &held, &protocol),
              SCARD_S_SUCCESS);
    EXPECT_EQ(Read(), Empty("读取卡号失败"));
    SCardDisconnect(held, SCARD_LEAVE_CARD);
    SCardReleaseContext(other);

    // The port was not reopened: the failed read must leave it usable.
    EXPECT_EQ(Read(), Success(0x01020304));
}

// Ten thousand commands in a seeded random mix; the model below says what
// each must show.
TEST_F(WindowPcsc, Soak) {
    const char *seed_text = std::getenv("ZELVIK_SOAK_SEED");
    // The same seed replays the same sequence, so a failing run can be repeated from the seed
    // printed at the end.
    const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::atoi(seed_text)) : 1215;
    const int commands = 10000;
    std::mt19937 random(seed);
    // Each call uses up one draw. chance(80) is true for remainders 0 to 79, or 8 percent.
    auto chance = [&](int per_mille) { return static_cast<int>(random() % 1000) < per_mille; };

    uint32_t number = 0x01020304;
    card.Start(0, UidHex(number));
    bool open = false, present = true, answers_well = true;
    Shown shown = Empty("");
    int done = 0, wrong = 0, successes = 0, no_card = 0, failures = 0;
    long resident_after_warmup = 0;
    const char *const bad_answers[] = {
        "sw 6A81", "sw 6300", "uid 04112233445566", "raw 0102", "raw 01020304059000", "raw FF"};

    auto check = [&](const Shown &expected, const char *what) {
        ++done;
        const Shown now = Now();
        if (!(now == expected)) {
            ++wrong;
            ADD_FAILURE() << "command " << done << " (" << what << "): shows " << now
                          << ", expected " << expected;
        }
        // Takes what is really displayed, not what was expected, so one wrong result does not make
        // the following opens and closes fail too.
        shown = now;
        // The baseline is taken late so that one-time allocations don't count as growth.
        if (done == 1000) {
            resident_after_warmup = ResidentKiB();
        }
    };
    // The order of the tests matters: a closed port hides a missing card, and a missing card hides
    // a bad answer.
    auto read = [&] {
        window.btn6->click();
        if (!open) {
            ++failures;
            check(Empty("读取卡号失败"), "read, port closed");
        } else if (!present) {
            ++no_card;
            check(Empty("未放置卡片"), "read, no card");
        } else if (!answers_well) {
            ++failures;
            check(Empty("读取卡号失败"), "read, bad answer");
        } else {
            ++successes;
            check(Success(number), "read");
        }
    };

    // Only check() advances the count. A round with a vanishing card runs two commands, so the
    // total can pass the limit by one.
    while (done < commands && wrong < 10) {
        // The card: a new one, a bad answer, leaving, coming back, pulled
        // away in the middle of a read.
        if (chance(80)) {
            do {
                number = static_cast<uint32_t>(random());
            } while (number == 0);
            card.Command("uid " + UidHex(number));
            // UID byte 0 (the number's low byte) 08: a random ID, no number.
            answers_well = (number & 0xFF) != 0x08;
        } else if (chance(15)) {
            card.Command(bad_answers[random() % 6]);
            // Stays false through removal and insertion, until a new UID is set.
            answers_well = false;
        } else if (chance(4) && present) {
            card.Command("remove");
            card.WaitPresent(false);
            present = false;
        } else if (chance(40) && !present) {
            card.Command("insert");
            card.WaitPresent(true);
            present = true;
        } else if (chance(2) && present && open) {
            card.Command("vanish");
            // Clicked directly, since read() would still see a present card in the model and could
            // expect a success.
            window.btn6->click();
            ++failures;
            check(Empty("读取卡号失败"), "read, card pulled away");
            card.WaitPresent(false);
            present = false;
        }
        // The operator: mostly reads, opens and closes now and then.
        const int pick = static_cast<int>(random() % 100);
        if (pick < 80) {
            read();
        } else if (pick < 92) {
            window.btn2->click();
            // Opening a port that is already open is expected to succeed with the same status.
            open = true;
            check(Status("端口打开成功: 1", shown), "open");
        } else {
            window.btn3->click();
            // The expected status depends on the state before the click, so the flag is cleared
            // only afterwards.
            check(Status(open ? "端口关闭成功" : "端口关闭失败", shown), "close");
            open = false;
        }
    }
    const long resident_end = ResidentKiB();
    std::printf(
        "soak (seed %u): %d commands, reads: %d read, %d no card, %d failed; wrong results: %d; "
        "resident %ld KiB after 1000, %ld KiB at the end\n",
        seed, done, successes, no_card, failures, wrong, resident_after_warmup, resident_end);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(done, commands);
#if !defined(__SANITIZE_ADDRESS__)
    // Left out under AddressSanitizer, which holds back freed memory and so inflates the resident
    // size.
    EXPECT_LE(resident_end - resident_after_warmup, 1024) << "resident memory grew";
#endif
}

}  // namespace

int main(int argc, char **argv) {
    // Must exist before any widget, and the fixture constructs the window as a member.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
