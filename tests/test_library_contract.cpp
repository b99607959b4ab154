// What every reader backend of libpreadcard answers through the C interface,
// each against its own real part: the simulated reader; PC/SC with pcscd and
// a virtual card; libnfc with a virtual PN532. What only one backend can do
// stays in that backend's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    // What PreadcardWait makes of a card laid down.
    enum class Wait { kNeverChanges, kTellsTheChange, kPolls };
    virtual Wait WaitKind() const = 0;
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
    Wait WaitKind() const override { return Wait::kNeverChanges; }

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
    Wait WaitKind() const override { return Wait::kTellsTheChange; }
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
    Wait WaitKind() const override { return Wait::kPolls; }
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
        // Every backend's stand-in holds every card of the table: one that
        // stopped holding one would leave its row unasked.
        ASSERT_TRUE(Lay(c.uid)) << GetParam().name << " holds no card " << c.uid;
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

// A handle on the rig's setting: opened, closed when it goes.
struct Handle {
    PreadcardReader *reader = nullptr;
    int32_t port = 99;
    explicit Handle(const std::string &setting) {
        EXPECT_NE(PreadcardOpen(setting.c_str(), &reader, &port), 0) << "port value " << port;
    }
    ~Handle() {
        if (reader != nullptr) {
            EXPECT_NE(PreadcardClose(reader), 0);
        }
    }
    std::vector<PreadcardReaderEntry> List() const {
        std::vector<PreadcardReaderEntry> entries(4);
        uint32_t count = static_cast<uint32_t>(entries.size());
        int32_t reason = 99;
        EXPECT_NE(PreadcardListReaders(reader, entries.data(), sizeof(PreadcardReaderEntry), &count,
                                       &reason),
                  0);
        EXPECT_EQ(reason, PREADCARD_REASON_NONE);
        entries.resize(count);
        return entries;
    }
    PreadcardCardInfo Read(const char *which = nullptr) const {
        PreadcardCardInfo info;
        std::memset(&info, 0xEE, sizeof(info));
        info.size = sizeof(info);
        const bool ok = PreadcardRead(reader, which, &info) != 0;
        EXPECT_EQ(ok, info.outcome == PREADCARD_OUTCOME_NUMBER ||
                          info.outcome == PREADCARD_OUTCOME_NO_CARD);
        return info;
    }
};

// The table of UIDs and numbers again, through a handle opened on the
// backend's setting, with no port open: the same numbers, refusals and
// UIDs, from every reader of the handle and from the one listed reader that
// holds the card.
TEST_P(Contract, UidToCardNumberThroughAHandle) {
    struct Case {
        const char *uid;
        uint32_t number;
        int32_t outcome;
        int32_t reason;
    };
    const Case cases[] = {
        {"04030201", 0x01020304, PREADCARD_OUTCOME_NUMBER, PREADCARD_REASON_NONE},
        {"FFFFFFFF", 0xFFFFFFFF, PREADCARD_OUTCOME_NUMBER, PREADCARD_REASON_NONE},
        {"04112233445566", 0, PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_UID_7_BYTES},
        {"00000000", 0, PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_ALL_ZERO_UID},
        {"08112233", 0, PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_RANDOM_ID},
        {"", 0, PREADCARD_OUTCOME_NO_CARD, PREADCARD_REASON_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uid);
        ASSERT_TRUE(rig_->PutCard(c.uid));
        const Handle handle(rig_->Setting());
        ASSERT_NE(handle.reader, nullptr);
        EXPECT_EQ(handle.port, rig_->Port());
        const std::vector<PreadcardReaderEntry> entries = handle.List();
        ASSERT_FALSE(entries.empty());
        const PreadcardReaderEntry &first = entries.front();
        EXPECT_EQ(first.size, sizeof(PreadcardReaderEntry));
        EXPECT_EQ(first.backend, rig_->BackendId());
        EXPECT_EQ(first.state, c.uid[0] != '\0' ? PREADCARD_STATE_CARD : PREADCARD_STATE_EMPTY)
            << first.name;
        EXPECT_NE(first.name[0], '\0');
        for (const char *which : {static_cast<const char *>(nullptr), first.setting}) {
            const PreadcardCardInfo info = handle.Read(which);
            EXPECT_EQ(info.outcome, c.outcome) << (which != nullptr ? which : "every reader");
            EXPECT_EQ(info.reason, c.reason);
            EXPECT_EQ(info.card_number, c.number);
            EXPECT_EQ(Hex(info.uid, info.uid_length), c.uid);
            EXPECT_EQ(info.backend, rig_->BackendId());
            EXPECT_STREQ(info.reader, first.name);
        }
    }
}

// What a handle refuses: a setting that names no backend, no handle, a
// reader that is not the handle's, a size never set.
TEST_P(Contract, HandlesRefuseWhatIsNotTheirs) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    PreadcardReader *none = reinterpret_cast<PreadcardReader *>(1);
    int32_t port = 99;
    EXPECT_EQ(PreadcardOpen("bogus", &none, &port), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(port, PREADCARD_NO_BACKEND);
    EXPECT_EQ(PreadcardClose(nullptr), 0);
    EXPECT_EQ(PreadcardWait(nullptr, 0), 0);
    EXPECT_EQ(PreadcardCancel(nullptr), 0);
    {
        PreadcardReaderEntry entry;
        uint32_t count = 1;
        int32_t reason = 99;
        EXPECT_EQ(PreadcardListReaders(nullptr, &entry, sizeof(entry), &count, &reason), 0);
        EXPECT_EQ(reason, PREADCARD_REASON_PORT_NOT_OPEN) << "no handle";
        EXPECT_EQ(count, 0u);
    }
    PreadcardCardInfo info = {};
    info.size = sizeof(info);
    EXPECT_EQ(PreadcardRead(nullptr, nullptr, &info), 0);
    EXPECT_EQ(info.reason, PREADCARD_REASON_PORT_NOT_OPEN);

    const Handle handle(rig_->Setting());
    const PreadcardCardInfo other = handle.Read("pcsc:Zelvik No Such Reader");
    EXPECT_EQ(other.outcome, PREADCARD_OUTCOME_FAILED);
    EXPECT_EQ(other.reason, PREADCARD_REASON_READER_GONE);
    EXPECT_EQ(other.card_number, 0u);
    PreadcardCardInfo unset;
    std::memset(&unset, 0xEE, sizeof(unset));
    EXPECT_EQ(PreadcardRead(handle.reader, nullptr, &unset), 0) << "a size never set";
    EXPECT_EQ(unset.outcome, static_cast<int32_t>(0xEEEEEEEE)) << "nothing written";
    // The list: the number alone, too little room, a size out of range.
    uint32_t count = 0;
    int32_t reason = 99;
    EXPECT_EQ(
        PreadcardListReaders(handle.reader, nullptr, sizeof(PreadcardReaderEntry), &count, &reason),
        0);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(reason, PREADCARD_REASON_NONE);
    PreadcardReaderEntry entry;
    std::memset(&entry, 0xEE, sizeof(entry));
    for (const uint32_t size :
         {PREADCARD_READER_ENTRY_SIZE_1 - 4, PREADCARD_READER_ENTRY_SIZE_MAX + 4,
          PREADCARD_READER_ENTRY_SIZE_1 + 1}) {
        count = 1;
        reason = 99;
        EXPECT_EQ(PreadcardListReaders(handle.reader, &entry, size, &count, &reason), 0) << size;
        EXPECT_EQ(count, 0u) << size;
        EXPECT_EQ(reason, PREADCARD_REASON_READER_ERROR) << size << ": the caller's size";
    }
    EXPECT_EQ(entry.size, 0xEEEEEEEEu) << "nothing written";
    // A larger entry of a newer caller: what this library does not know is 0.
    std::vector<unsigned char> larger(2 * 2048, 0xEE);
    count = 2;
    ASSERT_NE(
        PreadcardListReaders(handle.reader, reinterpret_cast<PreadcardReaderEntry *>(larger.data()),
                             2048, &count, &reason),
        0);
    const auto *first = reinterpret_cast<const PreadcardReaderEntry *>(larger.data());
    EXPECT_EQ(first->size, sizeof(PreadcardReaderEntry));
    EXPECT_TRUE(std::all_of(larger.begin() + sizeof(PreadcardReaderEntry), larger.begin() + 2048,
                            [](unsigned char byte) { return byte == 0; }));
}

// A handle waits for a change: PC/SC's service tells it at once, libnfc is
// asked again after its poll, and the simulated reader never changes.
TEST_P(Contract, WaitEndsWithAChange) {
    ASSERT_TRUE(rig_->PutCard(""));
    const Handle handle(rig_->Setting());
    handle.List();  // what the wait waits from
    const auto took = [](const std::function<uint8_t()> &call, uint8_t *result) {
        const auto start = std::chrono::steady_clock::now();
        *result = call();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    uint8_t changed = 99;
    switch (rig_->WaitKind()) {
        case Rig::Wait::kNeverChanges:
            EXPECT_GE(took([&] { return PreadcardWait(handle.reader, 200); }, &changed), 190);
            EXPECT_EQ(changed, 0);
            break;
        case Rig::Wait::kPolls:
            // Its poll is PREADCARD_POLL_MS: far less than the bound, far
            // more than a wait that never waited.
            EXPECT_LE(took([&] { return PreadcardWait(handle.reader, 60000); }, &changed), 3000);
            EXPECT_EQ(changed, 1);
            break;
        case Rig::Wait::kTellsTheChange: {
            EXPECT_GE(took([&] { return PreadcardWait(handle.reader, 300); }, &changed), 290);
            EXPECT_EQ(changed, 0) << "nothing changed";
            std::thread lay([this] { ASSERT_TRUE(rig_->PutCard("04A21BC3")); });
            EXPECT_LT(took([&] { return PreadcardWait(handle.reader, 20000); }, &changed), 15000);
            lay.join();
            EXPECT_EQ(changed, 1) << "the card laid down";
            break;
        }
    }
}

// A handle that was closed, or a value that never was a handle, fails
// every call cleanly: the read with reason 11 (no port is open), the list
// too, the wait with 0, the cancel and a second close with 0.
TEST_P(Contract, ClosedHandlesFailEveryCall) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    PreadcardReader *closed = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen(rig_->Setting().c_str(), &closed, &port), 0);
    ASSERT_NE(PreadcardClose(closed), 0);
    PreadcardReader *other = nullptr;  // opened after: never the closed one's value
    ASSERT_NE(PreadcardOpen(rig_->Setting().c_str(), &other, &port), 0);
    EXPECT_NE(other, closed);
    for (PreadcardReader *reader : {closed, reinterpret_cast<PreadcardReader *>(0x1234)}) {
        SCOPED_TRACE(reader == closed ? "closed" : "never opened");
        PreadcardCardInfo info;
        std::memset(&info, 0xEE, sizeof(info));
        info.size = sizeof(info);
        EXPECT_EQ(PreadcardRead(reader, nullptr, &info), 0);
        EXPECT_EQ(info.outcome, PREADCARD_OUTCOME_FAILED);
        EXPECT_EQ(info.reason, PREADCARD_REASON_PORT_NOT_OPEN);
        EXPECT_EQ(info.card_number, 0u);
        PreadcardReaderEntry entry;
        uint32_t count = 1;
        int32_t reason = 99;
        EXPECT_EQ(PreadcardListReaders(reader, &entry, sizeof(entry), &count, &reason), 0);
        EXPECT_EQ(reason, PREADCARD_REASON_PORT_NOT_OPEN);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(PreadcardWait(reader, 0), 0);
        EXPECT_EQ(PreadcardCancel(reader), 0);
        EXPECT_EQ(PreadcardClose(reader), 0);
    }
    PreadcardCardInfo info = {};
    info.size = sizeof(info);
    EXPECT_NE(PreadcardRead(other, nullptr, &info), 0) << "the other handle still reads";
    EXPECT_EQ(info.outcome, PREADCARD_OUTCOME_NUMBER);
    EXPECT_NE(PreadcardClose(other), 0);
}

// PreadcardCancel ends a wait in flight at once from another thread, and a
// cancel that comes while no wait runs ends the next one; either way the
// wait says that nothing changed, long before its timeout.
TEST_P(Contract, CancelEndsAWait) {
    ASSERT_TRUE(rig_->PutCard(""));
    const Handle handle(rig_->Setting());
    handle.List();
    // A libnfc device's wait ends by itself at its poll, before the cancel.
    const bool polls = rig_->WaitKind() == Rig::Wait::kPolls;
    const auto ended_within = [&handle](const std::function<void()> &cancel, bool by_cancel) {
        std::atomic<int> changed{99};
        const auto start = std::chrono::steady_clock::now();
        std::thread waiting([&] { changed = PreadcardWait(handle.reader, 600000); });
        cancel();
        waiting.join();
        if (by_cancel) {
            EXPECT_EQ(changed.load(), 0);
        }
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                start)
            .count();
    };
    EXPECT_LT(ended_within(
                  [&handle] {
                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      EXPECT_NE(PreadcardCancel(handle.reader), 0);
                  },
                  !polls),
              60)
        << "a wait in flight";
    if (polls) {
        PreadcardWait(handle.reader, 0);  // takes the cancel that came after the poll ended
    }
    EXPECT_NE(PreadcardCancel(handle.reader), 0);
    EXPECT_LT(ended_within([] {}, true), 60) << "the wait after a cancel";
    if (!polls) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PreadcardWait(handle.reader, 300), 0) << "one cancel ends one wait";
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    }
}

// Closing a handle while another thread waits on it and a third reads on
// it: the wait ends at once, the close waits for the calls in flight, and a
// call that was waiting for the handle's lock finds it closed (reason 11)
// rather than a freed handle.
TEST_P(Contract, CloseEndsTheCallsInFlight) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    PreadcardReader *reader = nullptr;
    int32_t port = 0;
    ASSERT_NE(PreadcardOpen(rig_->Setting().c_str(), &reader, &port), 0);
    std::atomic<int> waited{99};
    std::atomic<bool> waiting_started{false};
    std::thread waiting([&] {
        waiting_started = true;
        waited = PreadcardWait(reader, 600000);
    });
    while (!waiting_started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::thread> readers;
    std::atomic<int> closed_reads{0}, number_reads{0}, wrong{0};
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            PreadcardCardInfo info = {};
            info.size = sizeof(info);
            PreadcardRead(reader, nullptr, &info);
            if (info.reason == PREADCARD_REASON_PORT_NOT_OPEN) {
                ++closed_reads;
            } else if (info.outcome == PREADCARD_OUTCOME_NUMBER && info.card_number == 0xC31BA204) {
                ++number_reads;
            } else {
                ++wrong;
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(PreadcardClose(reader), 0);
    waiting.join();
    for (std::thread &thread : readers) {
        thread.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    if (rig_->WaitKind() != Rig::Wait::kPolls) {  // a poll ends by itself first
        EXPECT_EQ(waited.load(), 0) << "the wait ended by the close";
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(closed_reads + number_reads, 4);
    PreadcardCardInfo after = {};
    after.size = sizeof(after);
    EXPECT_EQ(PreadcardRead(reader, nullptr, &after), 0);
    EXPECT_EQ(after.reason, PREADCARD_REASON_PORT_NOT_OPEN);
}

// A wait on a handle that was never listed waits from the readers' states
// as it finds them: nothing changes, so it says so after its timeout, and
// a loop of waits spends next to no CPU (it once returned 1 at once,
// forever).
TEST_P(Contract, WaitBeforeAnyListWaits) {
    ASSERT_TRUE(rig_->PutCard(""));
    const Handle handle(rig_->Setting());
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    int changes = 0;
    for (int i = 0; i < 8; ++i) {
        changes += PreadcardWait(handle.reader, 150);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    EXPECT_GE(wall, 8 * 0.14) << "every wait waited";
    EXPECT_LT(used, wall / 2) << "CPU " << used << " s in " << wall << " s of waits";
    if (rig_->WaitKind() != Rig::Wait::kPolls) {
        EXPECT_EQ(changes, 0) << "nothing changed";
    }
}

// Each reader's entry holds the port value that an open of its setting
// alone gives.
TEST_P(Contract, EntriesHoldTheirReadersPortValues) {
    ASSERT_TRUE(rig_->PutCard("04A21BC3"));
    const Handle handle(rig_->Setting());
    for (const PreadcardReaderEntry &entry : handle.List()) {
        SCOPED_TRACE(entry.setting);
        const Handle alone(entry.setting);
        EXPECT_EQ(entry.port, alone.port);
    }
    EXPECT_EQ(handle.List().front().port, rig_->Port());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, Contract,
    ::testing::Values(Backend{"sim", [] { return std::make_unique<SimRig>(); }},
                      Backend{"pcsc", [] { return std::make_unique<PcscRig>(); }},
                      Backend{"nfc", [] { return std::make_unique<NfcRig>(); }}),
    [](const ::testing::TestParamInfo<Backend> &info) { return std::string(info.param.name); });

}  // namespace
