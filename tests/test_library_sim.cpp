// The real libpreadcard through its C interface, with the simulated reader
// and with settings that name no backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "preadcard/preadcard.h"
#include "tests/harness/scratch.h"

namespace {

class LibrarySim : public ::testing::Test {
  protected:
    void TearDown() override {
        CloseReadCardPort();
        unsetenv("PREADCARD_READER");
    }
};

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
         {"simulated", "sim:", "sim:123456789", "sim:12G4", "usb", "pcsc:", "nfc:", "NFC", "SIM",
          "sim:uid:", "sim:uid:0411223", "sim:uid:04A21BCZ", "sim:uid:0411223344556677889900"}) {
        SCOPED_TRACE(setting);
        setenv("PREADCARD_READER", setting, 1);
        int32_t port = 0;
        EXPECT_EQ(GetReadCardPort(&port), 0);
        EXPECT_EQ(port, PREADCARD_NO_BACKEND);
        uint32_t number = 0, extra = 0;
        EXPECT_EQ(ReadIdCard(&number, &extra), 0);
        EXPECT_EQ(CloseReadCardPort(), 0);
    }
}

// sim:uid:HEX takes the UID's bytes in either case, as cards print them.
TEST_F(LibrarySim, UidSettingTakesLowerCaseHex) {
    setenv("PREADCARD_READER", "sim:uid:04a21bc3", 1);
    int32_t port = 0;
    ASSERT_NE(GetReadCardPort(&port), 0);
    uint32_t number = 0, extra = 0;
    EXPECT_NE(ReadIdCard(&number, &extra), 0);
    EXPECT_EQ(number, 0xC31BA204u);
    EXPECT_EQ(extra, 4u);
}

// The size member first, as Windows' sized structs: a size the library does
// not take (below the first form, or beyond the most a later form may grow
// to: a size never set) fails and writes no byte; one that it takes is
// written back as what it filled, and the bytes beyond what it knows, up to
// that size, are set to 0 and no further.
TEST_F(LibrarySim, InfoSizeIsCheckedBeforeAnyByteIsWritten) {
    setenv("PREADCARD_READER", "sim:C31BA204", 1);
    int32_t port = 0;
    ASSERT_NE(GetReadCardPort(&port), 0);
    struct Case {
        uint32_t size;
        bool taken;
    };
    constexpr uint32_t kFirst = PREADCARD_CARD_INFO_SIZE_1, kMost = PREADCARD_CARD_INFO_SIZE_MAX;
    static_assert(kFirst == sizeof(PreadcardCardInfo), "the first form is this header's");
    for (const Case &c : {Case{0, false}, Case{kFirst - 1, false}, Case{kFirst, true},
                          Case{kFirst + 1, true}, Case{kMost, true}, Case{kMost + 1, false},
                          Case{1u << 20, false}, Case{0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> buffer(kMost + 64, 0xEE);
        std::memcpy(buffer.data(), &c.size, sizeof(c.size));
        const auto *info = reinterpret_cast<PreadcardCardInfo *>(buffer.data());
        EXPECT_EQ(ReadIdCardInfo(reinterpret_cast<PreadcardCardInfo *>(buffer.data())) != 0,
                  c.taken);
        if (!c.taken) {
            uint32_t size = 0;
            std::memcpy(&size, buffer.data(), sizeof(size));
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(std::count(buffer.begin() + 4, buffer.end(), 0xEE), buffer.size() - 4)
                << "a refused size writes nothing";
            continue;
        }
        EXPECT_EQ(info->size, kFirst);
        EXPECT_EQ(info->card_number, 0xC31BA204u);
        EXPECT_TRUE(std::all_of(buffer.begin() + kFirst, buffer.begin() + c.size, [](uint8_t b) {
            return b == 0;
        })) << "what this library does not know reads as 0";
        EXPECT_TRUE(std::all_of(buffer.begin() + c.size, buffer.end(), [](uint8_t b) {
            return b == 0xEE;
        })) << "nothing past the size";
    }
    EXPECT_EQ(ReadIdCardInfo(nullptr), 0);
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

// PREADCARD_DEBUG is read at each open, as PREADCARD_READER is.
TEST_F(LibrarySim, DebugSettingIsReadAtEachOpen) {
    setenv("PREADCARD_READER", "bogus", 1);
    int32_t port = 0;
    for (const char *debug : {"", "1", ""}) {
        SCOPED_TRACE(std::string("PREADCARD_DEBUG=") + debug);
        setenv("PREADCARD_DEBUG", debug, 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(GetReadCardPort(&port), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (*debug != '\0') {
            EXPECT_EQ(said, "preadcard: PREADCARD_READER=bogus names no reader backend\n");
        } else {
            EXPECT_EQ(said, "");
        }
    }
    unsetenv("PREADCARD_DEBUG");
}

std::string FileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// PREADCARD_DEBUG_FILE stays under 1 MiB: a line that would take it past
// starts it over, and the full file is kept as PATH.old, replacing an older
// one. (sim:A1B2C308 is a random ID, whose read fails with a debug line.)
TEST_F(LibrarySim, TheDebugFileStaysUnderItsLimit) {
    std::vector<char> scratch = harness::ScratchTemplate("preadcard-debug");
    char *folder = scratch.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/debug.log";
    const std::string older = path + ".old";
    const std::string full(1024 * 1024 - 10, 'x');
    std::ofstream(older) << "the copy before";
    std::ofstream(path, std::ios::binary) << full;
    setenv("PREADCARD_DEBUG_FILE", path.c_str(), 1);
    setenv("PREADCARD_READER", "sim:A1B2C308", 1);
    int32_t port = 0;
    uint32_t number = 0;
    uint32_t extra = 0;
    ASSERT_NE(GetReadCardPort(&port), 0);
    EXPECT_EQ(ReadIdCard(&number, &extra), 0);
    EXPECT_EQ(ReadIdCard(&number, &extra), 0);
    unsetenv("PREADCARD_DEBUG_FILE");
    CloseReadCardPort();

    EXPECT_TRUE(FileText(older) == full) << "the full file is kept as .old";
    const std::string line =
        "preadcard: simulated reader: a UID of 4 bytes, a random ID (first byte 08), new at "
        "every tap: passed over\n";
    EXPECT_EQ(FileText(path), line + line) << "the file starts over";
    unlink(path.c_str());
    unlink(older.c_str());
    rmdir(folder);
}

// The limit to the byte: 1 MiB (1,048,576 bytes), not a million. A file
// that a line fills to exactly 1 MiB keeps it; the next line starts over.
TEST_F(LibrarySim, TheDebugFileLimitIsOneMebibyteExactly) {
    const std::string line =
        "preadcard: simulated reader: a UID of 4 bytes, a random ID (first byte 08), new at "
        "every tap: passed over\n";
    const size_t mebibyte = 1024 * 1024;
    struct Case {
        const char *what;
        size_t size;       // of the file before two lines
        bool starts_over;  // at the second line
    };
    const Case cases[] = {
        {"over a million bytes, far under 1 MiB", 1000001, false},
        {"room for one line, to exactly 1 MiB", mebibyte - line.size(), true},
        {"one byte more than room for both lines", mebibyte - 2 * line.size() - 1, false},
    };
    std::vector<char> scratch = harness::ScratchTemplate("preadcard-debug");
    char *folder = scratch.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/debug.log";
    const std::string older = path + ".old";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(older.c_str());
        const std::string before(c.size, 'x');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
        setenv("PREADCARD_DEBUG_FILE", path.c_str(), 1);
        setenv("PREADCARD_READER", "sim:A1B2C308", 1);
        int32_t port = 0;
        uint32_t number = 0;
        uint32_t extra = 0;
        ASSERT_NE(GetReadCardPort(&port), 0);
        ReadIdCard(&number, &extra);
        ReadIdCard(&number, &extra);
        unsetenv("PREADCARD_DEBUG_FILE");
        CloseReadCardPort();
        if (c.starts_over) {
            EXPECT_EQ(FileText(older), before + line) << "kept at exactly 1 MiB";
            EXPECT_EQ(FileText(path), line);
        } else {
            EXPECT_EQ(FileText(path), before + line + line);
            EXPECT_EQ(access(older.c_str(), F_OK), -1) << "no older copy";
        }
    }
    unlink(path.c_str());
    unlink(older.c_str());
    rmdir(folder);
}

}  // namespace
