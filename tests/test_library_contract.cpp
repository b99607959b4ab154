// What every reader backend of libpreadcard answers through the C interface,
// each against its own real part: the simulated reader; PC/SC with pcscd and
// a virtual card; libnfc with a virtual PN532. What only one backend can do
// stays in that backend's own tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "preadcard/preadcard.h"
#include "tests/devices/hex.h"
#include "tests/harness/library_calls.h"
#include "tests/harness/nfc_harness.h"
#include "tests/harness/pcsc_harness.h"

#ifndef PCSC_CONFIG_DIR
#error "PCSC_CONFIG_DIR must name the reader configuration for the tests"
#endif

namespace {

// `length` bytes of `bytes` in hex, byte 0 first.
std::string Hex(const uint8_t *bytes, uint32_t length) {
    std::string text;
    char byte[3];
    for (uint32_t i = 0; i < length && i < 10; ++i) {
        std::snprintf(byte, sizeof(byte), "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

using library::OpenPort;
using library::Read;
using library::ReadCard;

// A backend with the real part that it talks to.
class Rig {
  public:
    virtual ~Rig() = default;
    // The reader is there, with no card on it.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // PREADCARD_READER for it, as it stands now.
    virtual std::string Setting() const = 0;
    // Makes the default setting find this reader where a reader of its kind
    // can be found without a setting; false where it cannot.
    virtual bool FoundByDefault() { return true; }
    virtual int32_t Port() const = 0;
    // ReadIdCardInfo's backend for it.
    virtual int32_t BackendId() const = 0;
    // Lays a card with this UID (hex, byte 0 first) on the reader; "" takes
    // it away. False where the backend cannot hold such a card.
    virtual bool PutCard(const std::string &uid) = 0;
    // Whether a card laid while the port is open is read without opening
    // again.
    virtual bool ReadsNewCardsWhileOpen() const { return true; }
    // Makes the next read fail, as a reader can; false where it cannot.
    virtual bool BreakNextRead() = 0;
    // What the fault left behind is put right (the card is back).
    virtual void Mend() {}
};

// The simulated reader holds the card that its setting names by its UID.
class SimRig : public Rig {
  public:
    void Start() override { setting_ = "sim:0"; }
    void Stop() override {}
    std::string Setting() const override { return setting_; }
    int32_t Port() const override { return PREADCARD_PORT_SIM; }
    int32_t BackendId() const override { return PREADCARD_BACKEND_SIM; }
    bool PutCard(const std::string &uid) override {
        setting_ = uid.empty() ? "sim:0" : "sim:uid:" + uid;
        return true;
    }
    bool ReadsNewCardsWhileOpen() const override { return false; }
    bool BreakNextRead() override { return false; }
    bool FoundByDefault() override { return false; }  // only by its setting

  private:
    std::string setting_;
};

class PcscRig : public Rig {
  public:
    void Start() override { pcscd_.Start(PCSC_CONFIG_DIR, 2); }
    void Stop() override {
        card_.Stop();
        pcscd_.Stop();
    }
    std::string Setting() const override { return "pcsc"; }
    int32_t Port() const override { return PREADCARD_PORT_FIRST_PCSC_READER; }
    int32_t BackendId() const override { return PREADCARD_BACKEND_PCSC; }
    bool PutCard(const std::string &uid) override {
        if (uid.empty()) {
            if (card_started_ && present_) {
                card_.Command("remove");
                card_.WaitPresent(false);
                present_ = false;
            }
            return true;
        }
        if (!card_started_) {
            card_.Start(0, uid);
            card_started_ = present_ = true;
            return true;
        }
        card_.Command("uid " + uid);
        if (!present_) {
            Mend();
        }
        return true;
    }
    // The card takes the command and is gone before it answers.
    bool BreakNextRead() override {
        if (!card_started_) {
            return false;
        }
        card_.Command("vanish");
        present_ = false;
        return true;
    }
    void Mend() override {
        card_.WaitPresent(false);
        card_.Command("insert");
        card_.WaitPresent(true);
        present_ = true;
    }

  private:
    harness::Pcscd pcscd_;
    harness::VirtualCard card_;
    bool card_started_ = false;
    bool present_ = false;
};

class NfcRig : public Rig {
  public:
    void Start() override { device_.Start(""); }
    void Stop() override { device_.Stop(); }
    std::string Setting() const override { return device_.setting(); }
    int32_t Port() const override { return PREADCARD_PORT_NFC_DEVICE; }
    int32_t BackendId() const override { return PREADCARD_BACKEND_NFC; }
    // As libnfc's configured device; no pcscd runs beside it here.
    bool FoundByDefault() override {
        if (harness::MachineConfiguresNfcDevice()) {
            return false;
        }
        setenv("LIBNFC_DEVICE", device_.connstring().c_str(), 1);
        return true;
    }
    bool PutCard(const std::string &uid) override {
        device_.Command(uid.empty() ? "nocard" : "uid " + uid);
        return true;
    }
    // One response frame with a wrong checksum.
    bool BreakNextRead() override {
        device_.Command("broken");
        return true;
    }

  private:
    harness::VirtualPn532 device_;
};

struct Backend {
    const char *name;
    std::function<std::unique_ptr<Rig>()> make;
};

class Contract : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        harness::HideAttachedNfcDevices();
        rig_ = GetParam().make();
        rig_->Start();
    }
    void TearDown() override {
        CloseReadCardPort();
        rig_->Stop();
        unsetenv("PREADCARD_READER");
        unsetenv("LIBNFC_DEVICE");
    }
    int32_t Open(bool expect_ok = true) {
        setenv("PREADCARD_READER", rig_->Setting().c_str(), 1);
        return OpenPort(expect_ok);
    }
    // Lays the card, and opens again where the backend needs that to see
    // it; false where the backend cannot hold such a card.
    bool Lay(const std::string &uid) {
        if (!rig_->PutCard(uid)) {
            return false;
        }
        if (!rig_->ReadsNewCardsWhileOpen()) {
            EXPECT_EQ(Open(), rig_->Port());
        }
        return true;
    }

    std::unique_ptr<Rig> rig_;
};

TEST_P(Contract, ReadAndCloseBeforeOpenFail) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    const Read read = ReadCard();
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.number, 0u) << "a failed read leaves 0, never an earlier card's number";
    EXPECT_EQ(read.extra, 0u) << "no UID came";
    EXPECT_EQ(read.info.outcome, PREADCARD_OUTCOME_FAILED);
    EXPECT_EQ(read.info.reason, PREADCARD_REASON_PORT_NOT_OPEN);
    EXPECT_EQ(read.info.backend, PREADCARD_BACKEND_NONE);
    EXPECT_EQ(CloseReadCardPort(), 0);
}

TEST_P(Contract, OpenReadClose) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    EXPECT_EQ(Open(), rig_->Port());
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0xC31BA204u);
    EXPECT_EQ(read.extra, 4u);
    EXPECT_EQ(read.info.outcome, PREADCARD_OUTCOME_NUMBER);
    EXPECT_EQ(read.info.reason, PREADCARD_REASON_NONE);
    EXPECT_EQ(Hex(read.info.uid, read.info.uid_length), "04A21BC3");
    EXPECT_EQ(read.info.backend, rig_->BackendId());
    std::cout << "reader: " << read.info.reader << "\n";
    EXPECT_NE(read.info.reader[0], '\0') << "the reader's name";
    EXPECT_NE(CloseReadCardPort(), 0);
    EXPECT_FALSE(ReadCard().ok) << "read after close";
    EXPECT_EQ(CloseReadCardPort(), 0) << "close twice";
}

TEST_P(Contract, OpenAgainWhileOpen) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    EXPECT_EQ(Open(), rig_->Port());
    EXPECT_EQ(Open(), rig_->Port()) << "open while open";
    EXPECT_EQ(ReadCard().number, 0xC31BA204u);
    EXPECT_NE(CloseReadCardPort(), 0);
}

// Without a setting the library finds the reader, whichever kind it is,
// and reads its card, then an empty reader as no card.
TEST_P(Contract, TheDefaultFindsTheReader) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    if (!rig_->FoundByDefault()) {
        GTEST_SKIP() << GetParam().name << " is chosen only by its setting";
    }
    EXPECT_EQ(OpenPort(), rig_->Port());
    EXPECT_EQ(ReadCard().number, 0xC31BA204u);
    ASSERT_TRUE(rig_->PutCard(""));
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0u);
}

TEST_P(Contract, NoCardIsASuccessfulReadOfZero) {
    EXPECT_EQ(Open(), rig_->Port());
    const Read read = ReadCard();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0u);
    EXPECT_EQ(read.extra, 0u);
    EXPECT_EQ(read.info.outcome, PREADCARD_OUTCOME_NO_CARD);
    EXPECT_EQ(read.info.reason, PREADCARD_REASON_NONE);
    EXPECT_EQ(read.info.uid_length, 0u);
    EXPECT_NE(read.info.reader[0], '\0') << "the reader's name";
}

// Only a four-byte UID other than 00000000 and other than a random ID (its
// first byte 08, new at every tap) is a card number, its byte 0 the least
// significant; the second output is the UID's length either way, and
// ReadIdCardInfo says why a card made no number, with its UID.
TEST_P(Contract, UidToCardNumber) {
    struct Case {
        const char *uid;
        bool ok;
        uint32_t number;
        uint32_t extra;
        int32_t reason;
    };
    const Case cases[] = {
        {"04030201", true, 0x01020304, 4, PREADCARD_REASON_NONE},
        {"12345678", true, 0x78563412, 4, PREADCARD_REASON_NONE},
        {"80000000", true, 0x00000080, 4, PREADCARD_REASON_NONE},
        {"FFFFFFFF", true, 0xFFFFFFFF, 4, PREADCARD_REASON_NONE},
        {"04112233445566", false, 0, 7, PREADCARD_REASON_UID_7_BYTES},
        {"04112233445566778899", false, 0, 10, PREADCARD_REASON_UID_10_BYTES},
        {"00000000", false, 0, 4, PREADCARD_REASON_ALL_ZERO_UID},
        {"08112233", false, 0, 4, PREADCARD_REASON_RANDOM_ID},
        {"11223308", true, 0x08332211, 4, PREADCARD_REASON_NONE},
    };
    EXPECT_EQ(Open(), rig_->Port());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uid);
        if (!Lay(c.uid)) {
            std::cout << "[ SKIPPED  ] " << GetParam().name << " holds no card " << c.uid << "\n";
            continue;
        }
        const Read read = ReadCard();
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.number, c.ok ? c.number : 0u);
        EXPECT_EQ(read.extra, c.extra);
        EXPECT_EQ(read.info.outcome, c.ok ? PREADCARD_OUTCOME_NUMBER : PREADCARD_OUTCOME_REFUSED);
        EXPECT_EQ(read.info.reason, c.reason);
        EXPECT_EQ(Hex(read.info.uid, read.info.uid_length), c.uid);
    }
}

TEST_P(Contract, FaultFailsOneReadAndTheNextRecovers) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    EXPECT_EQ(Open(), rig_->Port());
    if (!rig_->BreakNextRead()) {
        GTEST_SKIP() << GetParam().name << " has no fault of its own";
    }
    PreadcardCardInfo broken = {};
    broken.size = sizeof(broken);
    EXPECT_EQ(ReadIdCardInfo(&broken), 0);
    EXPECT_EQ(broken.card_number, 0u);
    EXPECT_EQ(broken.outcome, PREADCARD_OUTCOME_FAILED);
    std::cout << "the fault's reason: " << broken.reason << "\n";
    EXPECT_TRUE(broken.reason == PREADCARD_REASON_NO_ANSWER ||
                broken.reason == PREADCARD_REASON_READER_ERROR);
    rig_->Mend();
    Read read = ReadCard();
    if (!read.ok) {
        EXPECT_EQ(Open(), rig_->Port()) << "the next open recovers";
        read = ReadCard();
    }
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.number, 0xC31BA204u);
}

// Another program may call the library from several threads at once: each
// call still gives a result that one call alone could give, whatever the
// others do meanwhile, and nothing crashes (the sanitizer build checks the
// memory as well).
TEST_P(Contract, SeveralThreadsAtOnce) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    const std::string setting = rig_->Setting();
    setenv("PREADCARD_READER", setting.c_str(), 1);
    const int32_t expected_port = rig_->Port();
    // The simulated reader answers at once; real readers take their time.
    const int rounds = GetParam().name == std::string("sim") ? 3000 : 30;
    std::atomic<int> impossible{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                switch ((i * 7 + t) % 3) {
                    case 0: {
                        int32_t port = 99;
                        if (GetReadCardPort(&port) == 0 || port != expected_port) {
                            ++impossible;
                        }
                        break;
                    }
                    case 1: {
                        const Read read = ReadCard(true);  // the port may close between two
                        if (read.ok) {
                            ++reads;
                            if (read.number != 0xC31BA204u || read.extra != 4) {
                                ++impossible;
                            }
                        } else if (read.number != 0) {  // a failure leaves 0
                            ++impossible;
                        }
                        break;
                    }
                    default:
                        CloseReadCardPort();  // 0 or 1: either may be right
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(impossible.load(), 0);
    EXPECT_GT(reads.load(), 0) << "no read found the port open";
}

INSTANTIATE_TEST_SUITE_P(
    Backends, Contract,
    ::testing::Values(Backend{"sim", [] { return std::make_unique<SimRig>(); }},
                      Backend{"pcsc", [] { return std::make_unique<PcscRig>(); }},
                      Backend{"nfc", [] { return std::make_unique<NfcRig>(); }}),
    [](const ::testing::TestParamInfo<Backend> &info) { return std::string(info.param.name); });

}  // namespace
