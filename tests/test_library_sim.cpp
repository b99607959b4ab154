// The real libpreadcard through its C interface, with the simulated reader
// and with settings that name no backend.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reader/uObj.h"

namespace {

constexpr int32_t kNoBackend = -5;

class LibrarySim : public ::testing::Test {
  protected:
    void TearDown() override {
        CloseReadCardPort();
        unsetenv("PREADCARD_READER");
    }
};

TEST_F(LibrarySim, ReadsOnlyWhileOpen) {
    setenv("PREADCARD_READER", "sim", 1);
    uint32_t number = 7, extra = 7;
    EXPECT_EQ(ReadIdCard(&number, &extra), 0) << "read before open";
    EXPECT_EQ(CloseReadCardPort(), 0) << "close with no port open";

    int32_t port = 0;
    ASSERT_NE(GetReadCardPort(&port), 0);
    EXPECT_EQ(port, 1);
    ASSERT_NE(GetReadCardPort(&port), 0) << "open again while open";
    EXPECT_EQ(port, 1);
    ASSERT_NE(ReadIdCard(&number, &extra), 0);
    EXPECT_EQ(number, 0x12345678u);
    EXPECT_EQ(extra, 4u);

    EXPECT_NE(CloseReadCardPort(), 0);
    EXPECT_EQ(ReadIdCard(&number, &extra), 0) << "read after close";
}

TEST_F(LibrarySim, CardNumberFromSetting) {
    struct Case {
        const char *setting;
        uint32_t number;
        uint32_t extra;
    };
    for (const Case &c : {Case{"sim:A1B2C3D4", 0xA1B2C3D4, 4}, Case{"sim:ff", 0xFF, 4},
                          Case{"sim:0", 0, 0}, Case{"sim:FFFFFFFF", 0xFFFFFFFF, 4}}) {
        SCOPED_TRACE(c.setting);
        setenv("PREADCARD_READER", c.setting, 1);
        int32_t port = 0;
        ASSERT_NE(GetReadCardPort(&port), 0);
        uint32_t number = 7, extra = 7;
        ASSERT_NE(ReadIdCard(&number, &extra), 0);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(extra, c.extra);
    }
}

TEST_F(LibrarySim, SettingThatNamesNoBackendFailsEveryCall) {
    for (const char *setting :
         {"simulated", "sim:", "sim:123456789", "sim:12G4", "usb", "pcsc:", "nfc:", "NFC"}) {
        SCOPED_TRACE(setting);
        setenv("PREADCARD_READER", setting, 1);
        int32_t port = 0;
        EXPECT_EQ(GetReadCardPort(&port), 0);
        EXPECT_EQ(port, kNoBackend);
        uint32_t number = 0, extra = 0;
        EXPECT_EQ(ReadIdCard(&number, &extra), 0);
        EXPECT_EQ(CloseReadCardPort(), 0);
    }
}

TEST_F(LibrarySim, ChangedSettingTakesEffectAtNextOpen) {
    setenv("PREADCARD_READER", "sim:1", 1);
    int32_t port = 0;
    ASSERT_NE(GetReadCardPort(&port), 0);
    setenv("PREADCARD_READER", "sim:2", 1);
    uint32_t number = 0, extra = 0;
    ASSERT_NE(ReadIdCard(&number, &extra), 0);
    EXPECT_EQ(number, 1u) << "the open port keeps its reader";
    ASSERT_NE(GetReadCardPort(&port), 0);
    ASSERT_NE(ReadIdCard(&number, &extra), 0);
    EXPECT_EQ(number, 2u);

    setenv("PREADCARD_READER", "bogus", 1);
    EXPECT_EQ(GetReadCardPort(&port), 0);
    EXPECT_EQ(ReadIdCard(&number, &extra), 0) << "a failed open leaves the port closed";
}

}  // namespace
