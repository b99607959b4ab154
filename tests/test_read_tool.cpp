// preadcard-read's parts that decide what it prints: a record in each
// format whatever the reader's name holds, the time's offset, and which
// reads give a record or a line on standard error while it watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/card_record.h"
#include "tools/event_json.h"
#include "tools/local_time.h"
#include "tools/output_queue.h"
#include "tools/read_words.h"
#include "tools/reader_record.h"
#include "tools/reader_watch.h"

namespace {

using zelvik::CardRecord;
using zelvik::RecordFormat;

// A reader's name is free text: a quote, a backslash, a comma, a control
// character, a line break and CJK characters.
constexpr char kIn[] = "Virtual PCD 00 00";
constexpr char kOut[] = "Virtual PCD 00 01";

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

// The 34-bit Wiegand view of each order in every format: the facility code
// the upper 16 bits, the card number the lower 16, and the 34 bits as sent
// (even parity over the upper half first, odd parity over the lower half
// last) in nine hex digits. The README's worked example is the first row.
TEST(ReadTool, Wiegand34IsTheWholeNumberBetweenItsParityBits) {
    struct Case {
        uint32_t number;
        const char *facility;
        const char *card;
        const char *frame;
    };
    const Case cases[] = {
        {0xC31BA204, "49947", "41476", "186374409"},  // README: C31BA204
        {0x04A21BC3, "1186", "7107", "009443787"},    // README: its reversed order
        {0x00000000, "0", "0", "000000001"},          // no ones: only the odd parity bit
        {0xFFFFFFFF, "65535", "65535", "1FFFFFFFF"},
        {0x00010000, "1", "0", "200020001"},  // one 1 in the upper half: even parity set
        {0x00000001, "0", "1", "000000002"},  // one 1 in the lower half: odd parity clear
        {0x80000000, "32768", "0", "300000001"},
    };
    const std::string header = zelvik::RecordHeader(RecordFormat::kCsv);
    const auto names = ParseCsv(header)[0];
    const auto column = [&names](const char *name) {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        CardRecord record = Record("plain");
        record.number = c.number;
        const auto row = ParseCsv(zelvik::FormatRecord(RecordFormat::kCsv, record))[0];
        ASSERT_EQ(row.size(), names.size());
        EXPECT_EQ(row[column("forward_wiegand34_facility")], c.facility);
        EXPECT_EQ(row[column("forward_wiegand34_card")], c.card);
        EXPECT_EQ(row[column("forward_wiegand34_frame")], c.frame);
        const nlohmann::json json =
            nlohmann::json::parse(zelvik::FormatRecord(RecordFormat::kJson, record));
        EXPECT_EQ(json["forward_wiegand34"]["facility"], std::stoul(c.facility));
        EXPECT_EQ(json["forward_wiegand34"]["card"], std::stoul(c.card));
        EXPECT_EQ(json["forward_wiegand34"]["frame"], c.frame);
        // The reversed order's view is the forward view of the reversed number.
        CardRecord reversed = record;
        reversed.number = __builtin_bswap32(c.number);
        const auto reversed_row = ParseCsv(zelvik::FormatRecord(RecordFormat::kCsv, reversed))[0];
        EXPECT_EQ(reversed_row[column("reversed_wiegand34_frame")], c.frame);
        const std::string text = zelvik::FormatRecord(RecordFormat::kText, record);
        EXPECT_NE(text.find(std::string("(frame ") + c.frame + ")\n"), std::string::npos) << text;
    }
    // The first release's columns keep their places; the new ones follow.
    EXPECT_EQ(column("time"), 11u);
    EXPECT_EQ(column("forward_wiegand34_facility"), 12u);
}

// --list-readers' records and --events' lines: every reader's name whole,
// each event an object whose first member is its name.
TEST(ReadTool, ReadersAndEventsInEveryFormat) {
    const zelvik::ReaderRecord reader{kAwkwardName, "pcsc:" + kAwkwardName, PREADCARD_BACKEND_PCSC,
                                      PREADCARD_STATE_CARD_HELD};
    const auto rows = ParseCsv(zelvik::ReaderHeader(RecordFormat::kCsv) +
                               zelvik::FormatReader(RecordFormat::kCsv, reader));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"reader", "setting", "backend", "state"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{kAwkwardName, "pcsc:" + kAwkwardName, "pcsc",
                                                 "card-held"}));
    const nlohmann::json json =
        nlohmann::json::parse(zelvik::FormatReader(RecordFormat::kJson, reader));
    EXPECT_EQ(json["setting"], "pcsc:" + kAwkwardName);
    EXPECT_EQ(json["state"], "card-held");
    const std::string text = zelvik::FormatReader(RecordFormat::kText, reader);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;

    zelvik::EventLine refused;
    refused.event = "refused";
    refused.reader = kIn;
    refused.uid = "04 11 22 33 44 55 66";
    refused.reason = PREADCARD_REASON_UID_7_BYTES;
    refused.words = "a UID of 7 bytes (double size), not 4";
    refused.time = "2026-12-16T09:40:12+01:00";
    const std::string line = zelvik::FormatEvent(refused);
    EXPECT_EQ(line.rfind("{\"event\":\"refused\",", 0), 0u) << line;
    EXPECT_EQ(nlohmann::json::parse(line)["reason"], 1);
    zelvik::EventLine lost;
    lost.event = "service-lost";
    lost.time = "2026-12-16T09:40:12+01:00";
    const nlohmann::json service = nlohmann::json::parse(zelvik::FormatEvent(lost));
    EXPECT_FALSE(service.contains("reader"));
    EXPECT_FALSE(service.contains("reason"));
    const std::string card = zelvik::FormatCardEvent(Record("plain"));
    EXPECT_EQ(card.rfind("{\"event\":\"card\",\"uid\":", 0), 0u) << card;
    EXPECT_EQ(nlohmann::json::parse(card)["forward_hex"], "C31BA204");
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
        {PREADCARD_REASON_NONE, 0, "no reason: a number, or no card"},
        {PREADCARD_REASON_UID_7_BYTES, 0, "a UID of 7 bytes (double size), not 4"},
        {PREADCARD_REASON_UID_10_BYTES, 0, "a UID of 10 bytes (triple size), not 4"},
        {PREADCARD_REASON_UID_LENGTH, 0, "a UID that is not 4 bytes long"},
        {PREADCARD_REASON_RANDOM_ID, 0, "a random ID (first byte 08), new at every tap"},
        {PREADCARD_REASON_ALL_ZERO_UID, 0, "the UID 00 00 00 00"},
        {PREADCARD_REASON_STATUS_WORD, 0x6A81,
         "the card answered a status word other than 90 00 (6A 81)"},
        {PREADCARD_REASON_STATUS_WORD, 0x0000,
         "the card answered a status word other than 90 00 (00 00)"},
        {PREADCARD_REASON_NO_ANSWER, 0, "no answer from the card (lifted while it was read?)"},
        {PREADCARD_REASON_CARD_HELD, 0, "another program holds the card"},
        {PREADCARD_REASON_READER_GONE, 0, "the reader is gone"},
        {PREADCARD_REASON_SERVICE_GONE, 0, "the PC/SC service is gone"},
        {PREADCARD_REASON_PORT_NOT_OPEN, 0, "no port is open"},
        {PREADCARD_REASON_READER_ERROR, 0, "an error of the reader or its driver"},
        {PREADCARD_REASON_SERVICE_REFUSED, 0,
         "the PC/SC service refused this program the card: see polkit"},
        {99, 0, "a reason unknown to this library"},
        {-1, 0, "a reason unknown to this library"},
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

// A reader at one look: its state, and the read that a state with a card
// gives.
zelvik::ReaderLook At(const char *reader, int32_t state, const PreadcardCardInfo &read = {}) {
    zelvik::ReaderLook look;
    look.setting = std::string("pcsc:") + reader;
    look.name = reader;
    look.state = state;
    look.read = zelvik::WorthReading(state);
    look.info = read;
    return look;
}

zelvik::Look Readers(std::vector<zelvik::ReaderLook> readers) {
    zelvik::Look look;
    look.readers = std::move(readers);
    return look;
}

zelvik::Look Unlisted(int32_t reason) {
    zelvik::Look look;
    look.listed = false;
    look.reason = reason;
    return look;
}

// What the events of one look come to: "card:READER" and the like, one per
// event, in order.
std::string Said(const std::vector<zelvik::WatchEvent> &events) {
    std::string said;
    for (const zelvik::WatchEvent &event : events) {
        said += (said.empty() ? "" : " ") + std::string(zelvik::EventName(event.kind));
        if (!event.reader.empty()) {
            said += ":" + event.reader;
        }
    }
    return said;
}

// A door's two readers through a sequence of looks, and what each look
// says: each card once per reader until it is lifted from that reader, a
// card on the other reader its own, a hiccup never a second record, and
// readers and the service coming and going once each.
TEST(ReadTool, WatchSaysEachEventOnceForEachReader) {
    constexpr int32_t kEmpty = PREADCARD_STATE_EMPTY;
    constexpr int32_t kCard = PREADCARD_STATE_CARD;
    constexpr int32_t kHeld = PREADCARD_STATE_CARD_HELD;
    const PreadcardCardInfo badge = Info(PREADCARD_OUTCOME_NUMBER, 0, 0xC31BA204, kIn);
    const PreadcardCardInfo badge_out = Info(PREADCARD_OUTCOME_NUMBER, 0, 0xC31BA204, kOut);
    const PreadcardCardInfo other = Info(PREADCARD_OUTCOME_NUMBER, 0, 0x44332211, kIn);
    const PreadcardCardInfo seven =
        Info(PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_UID_7_BYTES, 0, kIn);
    PreadcardCardInfo answer =
        Info(PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_STATUS_WORD, 0, kIn);
    answer.status_word = 0x6A81;
    const PreadcardCardInfo mute =
        Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_NO_ANSWER, 0, kIn);
    const PreadcardCardInfo held =
        Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_CARD_HELD, 0, kOut);
    const PreadcardCardInfo service =
        Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_SERVICE_GONE, 0, kIn);
    struct Step {
        zelvik::Look look;
        const char *says;
    };
    const Step steps[] = {
        {Readers({At(kIn, kCard, badge), At(kOut, kEmpty)}), "card:Virtual PCD 00 00"},
        {Readers({At(kIn, kCard, badge), At(kOut, kEmpty)}), ""},  // still lying there
        {Readers({At(kIn, kCard, badge), At(kOut, kCard, badge_out)}),
         "card:Virtual PCD 00 01"},  // the same card on the other reader is its own
        {Readers({At(kIn, kCard, mute), At(kOut, kCard, badge_out)}), "failed:Virtual PCD 00 00"},
        {Readers({At(kIn, kCard, mute), At(kOut, kCard, badge_out)}), ""},
        {Readers({At(kIn, kCard, badge), At(kOut, kCard, badge_out)}), ""},  // a hiccup
        {Readers({At(kIn, kCard, answer), At(kOut, kCard, badge_out)}),
         "refused:Virtual PCD 00 00"},  // the same card answers 6A 81 for a while
        {Readers({At(kIn, kCard, answer), At(kOut, kCard, badge_out)}), ""},
        {Readers({At(kIn, kCard, badge), At(kOut, kCard, badge_out)}), ""},  // and well again
        {Readers({At(kIn, kEmpty), At(kOut, kCard, badge_out)}), "removed:Virtual PCD 00 00"},
        {Readers({At(kIn, kCard, seven), At(kOut, kCard, badge_out)}), "refused:Virtual PCD 00 00"},
        {Readers({At(kIn, kCard, seven), At(kOut, kCard, badge_out)}), ""},
        {Readers({At(kIn, kCard, other), At(kOut, kCard, badge_out)}),
         "removed:Virtual PCD 00 00 card:Virtual PCD 00 00"},  // swapped between looks
        {Unlisted(PREADCARD_REASON_SERVICE_GONE), "service-lost"},
        {Unlisted(PREADCARD_REASON_SERVICE_GONE), ""},
        {Readers({At(kIn, kCard, other), At(kOut, kCard, badge_out)}), "service-back"},
        {Readers({At(kIn, kCard, other)}), "reader-removed:Virtual PCD 00 01"},
        {Readers({At(kIn, kCard, other), At(kOut, kHeld, held)}),
         "reader-added:Virtual PCD 00 01 failed:Virtual PCD 00 01"},
        {Readers({At(kIn, kCard, service), At(kOut, kEmpty)}), "service-lost"},
        {Readers({At(kIn, kCard, other), At(kOut, kEmpty)}), "service-back"},
        {Unlisted(PREADCARD_REASON_READER_ERROR), "failed"},
        {Unlisted(PREADCARD_REASON_READER_ERROR), ""},
        {Readers({At(kIn, kEmpty), At(kOut, kEmpty)}), "removed:Virtual PCD 00 00"},
    };
    zelvik::ReaderWatch watch;
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("look " + std::to_string(index++));
        EXPECT_EQ(Said(watch.Next(step.look)), step.says);
    }
}

// The lines on standard error for refused and failed reads, in the
// library's words.
TEST(ReadTool, ProblemsSayTheReaderTheUidAndWhy) {
    EXPECT_EQ(zelvik::ProblemMessage(Info(PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_UID_7_BYTES)),
              "preadcard-read: reader \"Virtual PCD 00 00\": card 04 11 22 33 44 55 66 not read: a "
              "UID of 7 bytes (double size), not 4 (PREADCARD_DEBUG=1 tells more)");
    EXPECT_EQ(zelvik::ProblemMessage(Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_NO_ANSWER)),
              "preadcard-read: reader \"Virtual PCD 00 00\": the read failed: no answer from the "
              "card (lifted while it was read?) (PREADCARD_DEBUG=1 tells more)");
}

// A refused card is said each time it is laid down and each time it is
// lifted, as a card with a number is.
TEST(ReadTool, WatchSaysARefusedCardEachTimeItIsLaidAndLifted) {
    const PreadcardCardInfo seven =
        Info(PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_UID_7_BYTES, 0, kIn);
    const char *const says[] = {"refused:Virtual PCD 00 00", "removed:Virtual PCD 00 00",
                                "refused:Virtual PCD 00 00", "removed:Virtual PCD 00 00"};
    zelvik::ReaderWatch watch;
    EXPECT_EQ(Said(watch.Next(Readers({At(kIn, PREADCARD_STATE_EMPTY)}))), "");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const zelvik::Look look = i % 2 == 0 ? Readers({At(kIn, PREADCARD_STATE_CARD, seven)})
                                             : Readers({At(kIn, PREADCARD_STATE_EMPTY)});
        EXPECT_EQ(Said(watch.Next(look)), says[i]);
    }
}

// Each event's JSON object, as --events writes it (and as outputs that send
// events elsewhere send it): its members by kind. A refused or failed read
// always carries its reason and the reason's words; a card its record with
// its reader's port; no event carries a member that it has nothing for.
TEST(ReadTool, EachEventsJsonObject) {
    const auto event = [](zelvik::WatchEvent::Kind kind, const std::string &reader,
                          const PreadcardCardInfo &info) {
        zelvik::WatchEvent e;
        e.kind = kind;
        e.reader = reader;
        e.info = info;
        e.reason = info.reason;
        e.uid = zelvik::UidText(info.uid, info.uid_length);
        e.port = 2;
        e.time = "2026-12-16T09:40:12+01:00";
        return e;
    };
    struct Case {
        zelvik::WatchEvent event;
        std::vector<std::string> members;  // in order
    };
    const Case cases[] = {
        {event(zelvik::WatchEvent::kCard, kOut,
               Info(PREADCARD_OUTCOME_NUMBER, PREADCARD_REASON_NONE, 0xC31BA204, kOut)),
         {"event", "uid", "forward_decimal", "forward_hex", "reversed_decimal", "reversed_hex",
          "forward_wiegand", "reversed_wiegand", "forward_wiegand34", "reversed_wiegand34", "port",
          "reader", "time"}},
        {event(zelvik::WatchEvent::kRefused, kIn,
               Info(PREADCARD_OUTCOME_REFUSED, PREADCARD_REASON_UID_7_BYTES)),
         {"event", "reader", "uid", "reason", "words", "time"}},
        {event(zelvik::WatchEvent::kFailed, kIn,
               Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_NO_ANSWER)),
         {"event", "reader", "reason", "words", "time"}},
        {event(zelvik::WatchEvent::kFailed, "",
               Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_READER_ERROR, 0, "")),
         {"event", "reason", "words", "time"}},
        {event(zelvik::WatchEvent::kRemoved, kIn, Info(PREADCARD_OUTCOME_NO_CARD)),
         {"event", "reader", "time"}},
        {event(zelvik::WatchEvent::kReaderAdded, kOut, {}), {"event", "reader", "time"}},
        {event(zelvik::WatchEvent::kServiceLost, "", {}), {"event", "time"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(zelvik::EventName(c.event.kind));
        const std::string line = zelvik::EventJson(c.event);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(line);
        std::vector<std::string> members;
        for (const auto &member : json.items()) {
            members.push_back(member.key());
        }
        EXPECT_EQ(members, c.members) << line;
        EXPECT_EQ(json["event"], zelvik::EventName(c.event.kind));
        EXPECT_EQ(json["time"], "2026-12-16T09:40:12+01:00");
        if (json.contains("reason")) {
            EXPECT_EQ(json["reason"], c.event.reason);
            EXPECT_EQ(json["words"], zelvik::ReasonWords(c.event.reason, 0));
        }
        if (c.event.kind == zelvik::WatchEvent::kCard) {
            EXPECT_EQ(json["port"], 2);
            EXPECT_EQ(json["forward_hex"], "C31BA204");
            EXPECT_EQ(json["reader"], kOut);
        }
    }
}

// A reader's name comes from its driver (on pcsc-lite partly from the USB
// device's own strings): wherever it is printed as text, a control
// character (an escape sequence's ESC, a C1 control such as CSI) is shown,
// never sent to the operator's terminal.
TEST(ReadTool, NamesPrintedAsTextCannotDriveTheTerminal) {
    const std::string name =
        "Evil \x1B]0;owned\x07\x1B[2J \xC2\x9B"
        "31m \xC2\xA0ok";
    const std::string message = zelvik::ProblemMessage(
        Info(PREADCARD_OUTCOME_FAILED, PREADCARD_REASON_NO_ANSWER, 0, name.c_str()));
    EXPECT_EQ(message.find('\x1B'), std::string::npos) << message;
    EXPECT_EQ(message.find("\xC2\x9B"), std::string::npos) << message;
    EXPECT_NE(message.find("Evil \\x1B]0;owned\\x07\\x1B[2J \\u009B31m \xC2\xA0ok"),
              std::string::npos)
        << message << " (a no-break space is no control: it stays)";
    const std::string text = zelvik::FormatRecord(RecordFormat::kText, Record(name));
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
    // The edges of what is shown: each end of C0 and C1, and the first
    // characters past them, which stay.
    const struct {
        const char *name;
        const char *shown;
    } edges[] = {{"\x01", "\\x01"},         {"\x1F", "\\x1F"},         {" ", " "},
                 {"\x7F", "\\x7F"},         {"\xC2\x80", "\\u0080"}, {"\xC2\x9F", "\\u009F"},
                 {"\xC2\xA0", "\xC2\xA0"}, {"\xC3\x80", "\xC3\x80"}};
    for (const auto &edge : edges) {
        EXPECT_EQ(zelvik::OneLine(std::string("a") + edge.name + "b"),
                  std::string("a") + edge.shown + "b")
            << edge.shown;
    }
}

}  // namespace

namespace {

// An output that holds each event until the test lets it go, and keeps
// the serials it took.
class HeldOutput : public zelvik::Output {
  public:
    bool Take(const zelvik::WatchEvent &event) override {
        std::unique_lock<std::mutex> lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        taken_.push_back(event.serial);
        holding_ = false;
        changed_.notify_all();
        return true;
    }
    void End() override {}
    void WaitUntilHolding() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_; });
    }
    void Open(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    void WaitUntilTaken(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [this, count] { return taken_.size() >= count; });
    }
    std::vector<uint64_t> taken_;  // read after End

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool open_ = false;
};

zelvik::WatchEvent Serial(uint64_t serial) {
    zelvik::WatchEvent event{};
    event.kind = zelvik::WatchEvent::kRemoved;
    event.serial = serial;
    return event;
}

}  // namespace

// A queued output (the typist's) that waits: the events behind it wait, up
// to the limit, in order; beyond, the newest are dropped, said once each
// time the queue fills.
TEST(ReadTool, AQueuedOutputKeepsItsLimitInOrderAndSaysEachTimeItFills) {
    auto held = std::make_unique<HeldOutput>();
    HeldOutput *output = held.get();
    std::unique_ptr<zelvik::Output> queued = zelvik::Queued(std::move(held), "--type", 3);
    testing::internal::CaptureStderr();
    queued->Take(Serial(1));
    output->WaitUntilHolding();  // 1 is being typed; 2, 3 and 4 wait; 5 and 6 are dropped
    for (uint64_t serial = 2; serial <= 6; ++serial) {
        queued->Take(Serial(serial));
    }
    output->Open(true);
    output->WaitUntilTaken(4);
    output->Open(false);  // and full once more
    queued->Take(Serial(7));
    output->WaitUntilHolding();
    for (uint64_t serial = 8; serial <= 11; ++serial) {
        queued->Take(Serial(serial));
    }
    output->Open(true);
    queued->End();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output->taken_, (std::vector<uint64_t>{1, 2, 3, 4, 7, 8, 9, 10}));
    const std::string line = "preadcard-read: --type: too many events waiting; dropping the newest\n";
    EXPECT_EQ(said, line + line);
}
