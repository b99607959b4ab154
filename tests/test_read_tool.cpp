// preadcard-read's parts that decide what it prints: a record in each
// format whatever the reader's name holds, the time's offset, and which
// reads give a record or a line on standard error while it watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/card_record.h"
#include "tools/local_time.h"
#include "tools/read_events.h"
#include "tools/read_words.h"

namespace {

using zelvik::CardRecord;
using zelvik::RecordFormat;

// A reader's name is free text: a quote, a backslash, a comma, a control
// character, a line break and CJK characters.
const std::string kAwkwardName = "Tarvek \"Desk\" \\ 2, \x01 读卡器\nline two";

CardRecord Record(const std::string &reader) {
    CardRecord record;
    record.number = 0xC31BA204;
    record.port = 2;
    record.uid = "04 A2 1B C3";
    record.reader = reader;
    record.time = "2026-12-16T09:40:12+01:00";
    return record;
}

// The fields of CSV text as RFC 4180 reads them.
std::vector<std::vector<std::string>> ParseCsv(const std::string &text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    rows.pop_back();  // after the last line end
    return rows;
}

TEST(ReadTool, JsonKeepsAnyReaderNameAndIsOneLine) {
    const std::string line = zelvik::FormatRecord(RecordFormat::kJson, Record(kAwkwardName));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const nlohmann::json json = nlohmann::json::parse(line);
    EXPECT_EQ(json["reader"], kAwkwardName);
    EXPECT_EQ(json["time"], "2026-12-16T09:40:12+01:00");
    EXPECT_EQ(json["uid"], "04 A2 1B C3");
    EXPECT_EQ(json["forward_hex"], "C31BA204");
    EXPECT_EQ(json["port"], 2);
}

TEST(ReadTool, CsvQuotesWhatNeedsIt) {
    const std::string text = zelvik::RecordHeader(RecordFormat::kCsv) +
                             zelvik::FormatRecord(RecordFormat::kCsv, Record(kAwkwardName)) +
                             zelvik::FormatRecord(RecordFormat::kCsv, Record("plain"));
    const auto rows = ParseCsv(text);
    ASSERT_EQ(rows.size(), 3u) << text;
    ASSERT_EQ(rows[0].size(), rows[1].size());
    EXPECT_EQ(rows[0][10], "reader");
    EXPECT_EQ(rows[1][10], kAwkwardName);
    EXPECT_EQ(rows[1][11], "2026-12-16T09:40:12+01:00");
    EXPECT_EQ(rows[2][10], "plain");
    EXPECT_EQ(text.find("\"plain\""), std::string::npos) << "only what needs it is quoted";
}

TEST(ReadTool, TextKeepsEachFieldOnItsLine) {
    const std::string text = zelvik::FormatRecord(RecordFormat::kText, Record(kAwkwardName));
    EXPECT_NE(text.find("reader:            Tarvek \"Desk\" \\ 2, \\x01 读卡器\\x0Aline two\n"),
              std::string::npos)
        << text;
}

// What each format makes of the characters that need care: a lone carriage
// return is quoted in CSV (a reader of the file would end the line there),
// DEL is shown as \x7F in text, bytes that are not UTF-8 still give valid
// JSON, and the Wiegand views are JSON numbers.
TEST(ReadTool, EachFormatCopesWithAwkwardBytes) {
    const std::string csv = zelvik::FormatRecord(RecordFormat::kCsv, Record("a\rb"));
    EXPECT_NE(csv.find(",\"a\rb\","), std::string::npos) << csv;
    const std::string text = zelvik::FormatRecord(RecordFormat::kText, Record("a\x7F"
                                                                              "b"));
    EXPECT_NE(text.find("reader:            a\\x7Fb\n"), std::string::npos) << text;
    const std::string json = zelvik::FormatRecord(RecordFormat::kJson, Record("Le\xE9"
                                                                              "cteur \xFF\xC3"));
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
    EXPECT_TRUE(parsed["reader"].is_string());
    EXPECT_EQ(parsed["reader"].get<std::string>().substr(0, 2), "Le");
    for (const char *order : {"forward_wiegand", "reversed_wiegand"}) {
        EXPECT_TRUE(parsed[order]["facility"].is_number()) << order;
        EXPECT_TRUE(parsed[order]["card"].is_number()) << order;
    }
    EXPECT_EQ(parsed["forward_wiegand"]["facility"], 27);
    EXPECT_EQ(parsed["forward_wiegand"]["card"], 41476);
}

// What --type types is the record's own field, for every form, on the
// window's worked examples and the edges of the range; no other name is a
// form.
TEST(ReadTool, TypedFormsAreTheRecordsFields) {
    const std::string header = zelvik::RecordHeader(RecordFormat::kCsv);
    const auto names = ParseCsv(header)[0];
    for (const uint32_t number : {0xC31BA204u, 0x04A21BC3u, 0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        CardRecord record = Record("plain");
        record.number = number;
        const auto row = ParseCsv(zelvik::FormatRecord(RecordFormat::kCsv, record))[0];
        for (const char *field : zelvik::kNumberFields) {
            const size_t column = std::find(names.begin(), names.end(), field) - names.begin();
            ASSERT_LT(column, names.size()) << field << " is no column of the record";
            std::string typed;
            ASSERT_TRUE(zelvik::NumberField(field, number, &typed)) << field;
            EXPECT_EQ(typed, row[column]) << field << " of " << number;
        }
    }
    std::string typed = "unchanged";
    for (const char *other : {"uid", "port", "forward_wiegand", "FORWARD_HEX", ""}) {
        EXPECT_FALSE(zelvik::NumberField(other, 1, &typed)) << other;
    }
    EXPECT_EQ(typed, "unchanged");
}

// The words for every reason a read gives, and for one it does not know.
TEST(ReadTool, EveryReasonHasItsWords) {
    struct Case {
        int32_t reason;
        uint32_t status_word;
        const char *words;
    };
    const Case cases[] = {
        {PREADCARD_REASON_NONE, 0, "no reason"},
        {PREADCARD_REASON_UID_7_BYTES, 0, "a UID of 7 bytes (double size), not 4"},
        {PREADCARD_REASON_UID_10_BYTES, 0, "a UID of 10 bytes (triple size), not 4"},
        {PREADCARD_REASON_UID_LENGTH, 0, "a UID that is not 4 bytes long"},
        {PREADCARD_REASON_RANDOM_ID, 0, "a random ID (first byte 08), new at every tap"},
        {PREADCARD_REASON_ALL_ZERO_UID, 0, "the UID 00 00 00 00"},
        {PREADCARD_REASON_STATUS_WORD, 0x6A81, "the card answered 6A 81, not 90 00"},
        {PREADCARD_REASON_STATUS_WORD, 0x0000, "the card answered 00 00, not 90 00"},
        {PREADCARD_REASON_NO_ANSWER, 0, "no answer from the card (lifted while it was read?)"},
        {PREADCARD_REASON_CARD_HELD, 0, "another program holds the card"},
        {PREADCARD_REASON_READER_GONE, 0, "the reader is gone"},
        {PREADCARD_REASON_SERVICE_GONE, 0, "the PC/SC service is gone"},
        {PREADCARD_REASON_PORT_NOT_OPEN, 0, "no port is open"},
        {PREADCARD_REASON_READER_ERROR, 0, "an error of the reader or its driver"},
        {PREADCARD_REASON_SERVICE_REFUSED, 0,
         "the PC/SC service refused this program the card: see polkit"},
        {99, 0, "reason 99"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zelvik::ReasonWords(c.reason, c.status_word), c.words) << c.reason;
    }
}

TEST(ReadTool, TheTimeCarriesItsOffset) {
    struct Case {
        const char *zone;
        const char *expected;
    };
    // 2026-01-15 12:00:00 UTC (winter) and 2026-07-15 12:00:00 UTC (summer).
    const std::time_t winter = 1768478400;
    const std::time_t summer = 1784116800;
    const Case cases[] = {
        {"UTC0", "2026-01-15T12:00:00+00:00"},
        {"IST-5:30", "2026-01-15T17:30:00+05:30"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-01-15T07:00:00-05:00"},
        {"NST3:30", "2026-01-15T08:30:00-03:30"},
    };
    for (const Case &c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(zelvik::LocalIso8601(winter), c.expected) << c.zone;
    }
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    EXPECT_EQ(zelvik::LocalIso8601(summer), "2026-07-15T08:00:00-04:00") << "daylight saving";
    unsetenv("TZ");
    tzset();
}

PreadcardCardInfo Info(int32_t outcome, int32_t reason = PREADCARD_REASON_NONE, uint32_t number = 0,
                       const char *reader = "Virtual PCD 00 00") {
    PreadcardCardInfo info = {};
    info.size = sizeof(info);
    info.outcome = outcome;
    info.reason = reason;
    info.card_number = number;
    std::strncpy(info.reader, reader, sizeof(info.reader) - 1);
    if (reason == PREADCARD_REASON_UID_7_BYTES) {
        info.uid_length = 7;
        const uint8_t uid[] = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        std::memcpy(info.uid, uid, sizeof(uid));
    }
    return info;
}

// A sequence of reads while watching, and what each gives: "record",
// "" (nothing) or the start of the line on standard error.
TEST(ReadTool, WatchSaysEachEventOnce) {
    constexpr int32_t kNumber = PREADCARD_OUTCOME_NUMBER;
    constexpr int32_t kNone = PREADCARD_OUTCOME_NO_CARD;
    constexpr int32_t kRefused = PREADCARD_OUTCOME_REFUSED;
    constexpr int32_t kFailed = PREADCARD_OUTCOME_FAILED;
    struct Step {
        PreadcardCardInfo info;
        const char *gives;
    };
    const Step steps[] = {
        {Info(kNone), ""},
        {Info(kNumber, 0, 0xC31BA204), "record"},
        {Info(kNumber, 0, 0xC31BA204), ""},  // still lying there
        {Info(kFailed, PREADCARD_REASON_NO_ANSWER),
         "preadcard-read: reader \"Virtual PCD 00 00\": "
         "the read failed: no answer from the card"},
        {Info(kNumber, 0, 0xC31BA204), ""},  // a hiccup: the same card, not printed again
        {Info(kNone), ""},
        {Info(kRefused, PREADCARD_REASON_UID_7_BYTES),
         "preadcard-read: reader \"Virtual PCD 00 00\": card 04 11 22 33 44 55 66 not read: a UID "
         "of 7 bytes"},
        {Info(kRefused, PREADCARD_REASON_UID_7_BYTES), ""},
        {Info(kFailed, PREADCARD_REASON_SERVICE_GONE),
         "preadcard-read: the PC/SC service is gone; waiting"},
        {Info(kFailed, PREADCARD_REASON_SERVICE_GONE), ""},
        {Info(kNone), "preadcard-read: the PC/SC service is back"},
        {Info(kFailed, PREADCARD_REASON_READER_GONE),
         "preadcard-read: reader \"Virtual PCD 00 00\" is gone; waiting"},
        {Info(kNone), "preadcard-read: reader \"Virtual PCD 00 00\" is back"},
        {Info(kNumber, 0, 0xC31BA204), "record"},  // laid down again
        {Info(kNone), ""},
        {Info(kRefused, PREADCARD_REASON_UID_7_BYTES),  // a refused card lifted and laid again
         "preadcard-read: reader \"Virtual PCD 00 00\": card 04 11 22 33 44 55 66 not read"},
        {Info(kNone), ""},
        {Info(kRefused, PREADCARD_REASON_UID_7_BYTES),
         "preadcard-read: reader \"Virtual PCD 00 00\": card 04 11 22 33 44 55 66 not read"},
        {Info(kFailed, PREADCARD_REASON_SERVICE_REFUSED),
         "preadcard-read: reader \"Virtual PCD 00 00\": the read failed: the PC/SC service "
         "refused this program the card: see polkit"},
        {Info(kFailed, PREADCARD_REASON_SERVICE_GONE),
         "preadcard-read: the PC/SC service is gone; waiting"},
        {Info(kFailed, PREADCARD_REASON_READER_GONE),  // the service back, its reader not
         "preadcard-read: the PC/SC service is back\npreadcard-read: reader \"Virtual PCD 00 00\" "
         "is gone; waiting"},
        {Info(kNone), "preadcard-read: reader \"Virtual PCD 00 00\" is back"},
    };
    zelvik::ReadEvents events;
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        const zelvik::ReadEvents::Step got = events.Next(step.info);
        const std::string gives = step.gives;
        if (gives == "record") {
            EXPECT_TRUE(got.record);
            EXPECT_EQ(got.message, "");
        } else {
            EXPECT_FALSE(got.record);
            EXPECT_EQ(got.message.substr(0, gives.size()), gives) << got.message;
            EXPECT_EQ(got.message.empty(), gives.empty()) << got.message;
        }
    }
}

}  // namespace
