// The three commands against the scripted fake library: what each outcome
// writes to the window, in which order, and around which library call.
#include <gtest/gtest.h>

#include <stdexcept>

#include "reader/card_commands.h"
#include "tests/doubles/fake_preadcard.h"

namespace {

using zelvik::NumberField;

const char *FieldName(NumberField field) {
    switch (field) {
        case NumberField::edt_X_Bin:
            return "edt_X_Bin";
        case NumberField::edt_X_HEX:
            return "edt_X_HEX";
        case NumberField::edt_D_bin:
            return "edt_D_bin";
        case NumberField::edt_D_HEX:
            return "edt_D_HEX";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can warn when a new field lacks its name.
    return "?";
}

// Writes each window operation into the fake's log, beside the calls.
class LoggingWindow : public zelvik::CardWindow {
  public:
    void SetStatusLine(const std::string &text) override {
        fake::Log().push_back("status=" + text);
    }
    void SetNumberField(NumberField field, const std::string &text) override {
        fake::Log().push_back(std::string(FieldName(field)) + "=" + text);
    }
};

class Commands : public ::testing::Test {
  protected:
    // The log belongs to the fake and not to the fixture, so without this a test would also see
    // the entries of the one before it.
    void SetUp() override { fake::Reset(); }
    LoggingWindow window;
};

using Log = std::vector<std::string>;

const Log kEmptyFields = {"edt_X_Bin=", "edt_X_HEX=", "edt_D_bin=", "edt_D_HEX="};

// Builds the log expected of one read: the four fields emptied in their fixed order, then the
// library call, then whatever the outcome adds.
Log ReadLog(std::initializer_list<std::string> after) {
    Log log = kEmptyFields;
    log.push_back("ReadIdCard");
    log.insert(log.end(), after);
    return log;
}

TEST_F(Commands, OpenShowsSignedPortValueOnSuccessAndFailure) {
    struct Case {
        uint8_t result;
        int32_t port;
        const char *status;
    };
    // Any result other than 0 is a success, so 2 and FF count as well as 1. The port value never
    // decides: 5 with result 0 is still a failure, and 0 with FF a success. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {1, 1, "端口打开成功: 1"},    {2, 3, "端口打开成功: 3"},
        {0xFF, 0, "端口打开成功: 0"}, {1, 2147483647, "端口打开成功: 2147483647"},
        {0, -1, "端口打开失败: -1"},  {0, -2147483647 - 1, "端口打开失败: -2147483648"},
        {0, 5, "端口打开失败: 5"},
    };
    for (const Case &c : cases) {
        fake::Reset();
        // The fake takes the port as unsigned bits, so -1 goes in as FFFFFFFF and the command must
        // show it as signed again.
        fake::AnswerOpen({c.result, true, static_cast<uint32_t>(c.port)});
        zelvik::OpenPortCommand(window);
        EXPECT_EQ(fake::Log(), (Log{"GetReadCardPort", std::string("status=") + c.status}));
    }
}

TEST_F(Commands, UnwrittenOutputsReadAsZero) {
    // The false means that the library leaves its output unwritten. The message must then show 0
    // and not leftover memory; in the read below, the same 0 with a success means no card.
    fake::AnswerOpen({0, false});
    zelvik::OpenPortCommand(window);
    fake::AnswerRead({1, false});
    zelvik::ReadCardNumberCommand(window);
    EXPECT_EQ(fake::Log(),
              (Log{"GetReadCardPort", "status=端口打开失败: 0", kEmptyFields[0], kEmptyFields[1],
                   kEmptyFields[2], kEmptyFields[3], "ReadIdCard", "status=未放置卡片"}));
}

TEST_F(Commands, CloseReportsEitherOutcome) {
    fake::AnswerClose({0x80});
    zelvik::ClosePortCommand(window);
    fake::AnswerClose({0});
    zelvik::ClosePortCommand(window);
    EXPECT_EQ(fake::Log(), (Log{"CloseReadCardPort", "status=端口关闭成功", "CloseReadCardPort",
                                "status=端口关闭失败"}));
}

TEST_F(Commands, ReadEmptiesFieldsBeforeCallingAndFillsThemInOrder) {
    // The X fields show the number as it came and the D fields show it with its four bytes
    // reversed: A1B2C3D4 gives D4C3B2A1. Both "bin" fields hold decimal text.
    fake::AnswerRead({2, true, 0xA1B2C3D4});
    zelvik::ReadCardNumberCommand(window);
    EXPECT_EQ(fake::Log(),
              ReadLog({"edt_X_Bin=2712847316", "edt_X_HEX=A1B2C3D4", "edt_D_bin=3569595041",
                       "edt_D_HEX=D4C3B2A1", "status=读取卡号成功"}));
}

TEST_F(Commands, ReadFailureAndNoCardLeaveFieldsEmpty) {
    fake::AnswerRead({0, true, 0x12345678});  // a number written with a failure is not shown
    zelvik::ReadCardNumberCommand(window);
    EXPECT_EQ(fake::Log(), ReadLog({"status=读取卡号失败"}));

    fake::Reset();
    // Success with the number 0 is the no-card answer. It differs from a failure only in the
    // status line, as the fields were already emptied before the call.
    fake::AnswerRead({1, true, 0});
    zelvik::ReadCardNumberCommand(window);
    EXPECT_EQ(fake::Log(), ReadLog({"status=未放置卡片"}));
}

TEST_F(Commands, CommandsHoldNoStateAndNeverRefuse) {
    // Read before any open, open twice, read after close: every command
    // calls the library, and only its own answer decides the message.
    fake::AnswerRead({1, true, 0x80000000});
    zelvik::ReadCardNumberCommand(window);
    fake::AnswerOpen({1, true, 1});
    zelvik::OpenPortCommand(window);
    fake::AnswerOpen({0, true, static_cast<uint32_t>(-3)});
    zelvik::OpenPortCommand(window);
    fake::AnswerClose({1});
    zelvik::ClosePortCommand(window);
    // No new answer is scripted for this second close: the fake gives its last one again, so
    // success is reported twice.
    zelvik::ClosePortCommand(window);
    fake::AnswerRead({0});
    zelvik::ReadCardNumberCommand(window);

    // 80000000 has its top bit set and must print as unsigned. Reversed it is 128, and the hex
    // text keeps its leading zeros to fill eight digits.
    Log expected = ReadLog({"edt_X_Bin=2147483648", "edt_X_HEX=80000000", "edt_D_bin=128",
                            "edt_D_HEX=00000080", "status=读取卡号成功"});
    for (const char *entry :
         {"GetReadCardPort", "status=端口打开成功: 1", "GetReadCardPort", "status=端口打开失败: -3",
          "CloseReadCardPort", "status=端口关闭成功", "CloseReadCardPort", "status=端口关闭成功"}) {
        expected.push_back(entry);
    }
    const Log failed = ReadLog({"status=读取卡号失败"});
    expected.insert(expected.end(), failed.begin(), failed.end());
    EXPECT_EQ(fake::Log(), expected);
}

TEST_F(Commands, ExceptionFromTheLibraryPassesThrough) {
    fake::AnswerRead({1, true, 5, 0, "reader on fire"});
    EXPECT_THROW(zelvik::ReadCardNumberCommand(window), std::runtime_error);
    // The fields are emptied before the call, so they stay empty when it throws, and no status
    // line is written.
    EXPECT_EQ(fake::Log(), (Log{kEmptyFields[0], kEmptyFields[1], kEmptyFields[2], kEmptyFields[3],
                                "ReadIdCard"}));
}

}  // namespace
