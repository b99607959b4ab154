// What the roads to the site rest on: the spool keeps every event, in
// order, across a restart and a crash, and says which were dropped when it
// was full; --publish's URL and --desk are checked as a table; the POST
// signature is RFC 4231's HMAC-SHA256.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/scratch.h"
#include "tools/mqtt_url.h"
#include "tools/signature.h"
#include "tools/spool.h"

namespace {

using zelvik::Spool;
using zelvik::SpoolEntry;
using zelvik::SpoolSettings;
using zelvik::WatchEvent;

class SpoolTest : public testing::Test {
  protected:
    void SetUp() override {
        std::vector<char> dir = harness::ScratchTemplate("spool");
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        settings_.dir = std::string(dir.data()) + "/spool";  // made by the spool
        settings_.desk = "door-1";
    }
    void TearDown() override {
        std::filesystem::remove_all(std::filesystem::path(settings_.dir).parent_path());
    }

    std::shared_ptr<Spool> Open() {
        std::string why;
        std::shared_ptr<Spool> spool = Spool::Open(settings_, &why);
        EXPECT_TRUE(spool) << why;
        return spool;
    }
    static WatchEvent Lifted(const std::string &uid, uint64_t serial) {
        WatchEvent event;
        event.kind = WatchEvent::kRemoved;
        event.reader = "Virtual PCD 00 00";
        event.uid = uid;
        event.time = "2027-01-03T09:00:00+01:00";
        event.serial = serial;
        return event;
    }
    // Every entry after `after`, as (id, through, event name, uid or count).
    static std::vector<std::string> Entries(Spool *spool, uint64_t after) {
        std::vector<std::string> seen;
        SpoolEntry entry;
        while (spool->Next(after, &entry)) {
            const nlohmann::json json = nlohmann::json::parse(entry.payload);
            EXPECT_EQ(json["id"], entry.id);
            EXPECT_EQ(json["desk"], "door-1");
            seen.push_back(std::to_string(entry.id) + "-" + std::to_string(entry.through) + " " +
                           json["event"].get<std::string>() + " " +
                           (json.contains("count") ? json["count"].dump() : json["uid"].dump()));
            after = entry.through;
        }
        return seen;
    }
    SpoolSettings settings_;
};

TEST_F(SpoolTest, KeepsEventsInOrderAcrossARestartAndGivesNoIdTwice) {
    {
        std::shared_ptr<Spool> spool = Open();
        const int road = spool->Join("mqtt", [] {});
        std::string why;
        ASSERT_TRUE(spool->Add(Lifted("01", 1), &why)) << why;
        ASSERT_TRUE(spool->Add(Lifted("01", 1), &why));  // the same event, from another road
        ASSERT_TRUE(spool->Add(Lifted("02", 2), &why));
        ASSERT_TRUE(spool->Add(Lifted("03", 3), &why));
        spool->Delivered(road, 1);
        EXPECT_EQ(spool->Size(), 2u);
    }
    // A restart (a new stream: serials from 1 again): the place and the
    // events kept are read back, and the next id goes on from them.
    std::shared_ptr<Spool> spool = Open();
    const int road = spool->Join("mqtt", [] {});
    EXPECT_EQ(spool->Place(road), 1u);
    std::string why;
    ASSERT_TRUE(spool->Add(Lifted("04", 1), &why));
    EXPECT_EQ(Entries(spool.get(), spool->Place(road)),
              (std::vector<std::string>{"2-2 removed \"02\"", "3-3 removed \"03\"",
                                        "4-4 removed \"04\""}));
    // Every event delivered and gone: the ids still go on.
    spool->Delivered(road, 4);
    EXPECT_EQ(spool->Size(), 0u);
    spool.reset();
    spool = Open();
    spool->Join("mqtt", [] {});
    ASSERT_TRUE(spool->Add(Lifted("05", 1), &why));
    EXPECT_EQ(Entries(spool.get(), 4), (std::vector<std::string>{"5-5 removed \"05\""}));
}

TEST_F(SpoolTest, AFullSpoolDropsTheOldestAndSaysHowManyWithTheFirstLostId) {
    settings_.max = 3;
    std::shared_ptr<Spool> spool = Open();
    const int road = spool->Join("mqtt", [] {});
    std::string why;
    for (uint64_t serial = 1; serial <= 7; ++serial) {
        ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
    }
    EXPECT_EQ(spool->Size(), 3u);
    EXPECT_EQ(Entries(spool.get(), spool->Place(road)),
              (std::vector<std::string>{"1-4 dropped 4", "5-5 removed \"05\"", "6-6 removed \"06\"",
                                        "7-7 removed \"07\""}));
}

TEST_F(SpoolTest, EachRoadKeepsItsOwnPlaceAndAnEventLeavesWhenBothPassedIt) {
    std::shared_ptr<Spool> spool = Open();
    const int mqtt = spool->Join("mqtt", [] {});
    int woken = 0;
    const int post = spool->Join("post", [&woken] { ++woken; });
    std::string why;
    for (uint64_t serial = 1; serial <= 3; ++serial) {
        ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
    }
    EXPECT_EQ(woken, 3);
    spool->Delivered(mqtt, 3);
    EXPECT_EQ(spool->Size(), 3u);  // the HTTP server has none yet
    spool->Delivered(post, 2);
    EXPECT_EQ(spool->Size(), 1u);
    EXPECT_EQ(Entries(spool.get(), spool->Place(post)),
              (std::vector<std::string>{"3-3 removed \"03\""}));
}

TEST_F(SpoolTest, IsHeldByOneProcessAndForgetsAWriteACrashCutShort) {
    std::shared_ptr<Spool> spool = Open();
    std::string why;
    EXPECT_FALSE(Spool::Open(settings_, &why));
    EXPECT_NE(why.find("in use by another preadcard-read"), std::string::npos) << why;
    spool.reset();
    std::ofstream(settings_.dir + "/.tmp-00000000000000000001.json") << "{\"cut";
    spool = Open();
    spool->Join("mqtt", [] {});
    EXPECT_EQ(spool->Size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(settings_.dir + "/.tmp-00000000000000000001.json"));
    EXPECT_EQ(
        std::filesystem::status(settings_.dir).permissions() & std::filesystem::perms::others_all,
        std::filesystem::perms::none);
}

struct UrlCase {
    const char *text;
    const char *wrong;  // a part of what is said, "" for a good URL
    bool tls;
    const char *host;
    int port;
    const char *prefix;
};

// Both roads spool the same event: a failed write is said once, not once a
// road or once an event, and again once a write has gone well between.
TEST_F(SpoolTest, AFailedWriteIsSaidOnceForEveryRoadUntilAWriteGoesWell) {
    std::shared_ptr<Spool> spool = Open();
    ASSERT_TRUE(spool);
    const std::string away = settings_.dir + ".away";  // the folder gone from under it
    testing::internal::CaptureStderr();
    std::filesystem::rename(settings_.dir, away);
    EXPECT_FALSE(spool->Keep(Lifted("01", 1)));  // --publish's road
    EXPECT_FALSE(spool->Keep(Lifted("01", 1)));  // --post's, the same event
    EXPECT_FALSE(spool->Keep(Lifted("02", 2)));
    std::filesystem::rename(away, settings_.dir);
    EXPECT_TRUE(spool->Keep(Lifted("03", 3)));
    EXPECT_TRUE(spool->Keep(Lifted("03", 3)));
    std::filesystem::rename(settings_.dir, away);
    EXPECT_FALSE(spool->Keep(Lifted("04", 4)));
    std::filesystem::rename(away, settings_.dir);
    const std::string said = testing::internal::GetCapturedStderr();

    std::vector<std::string> lines;
    std::istringstream text(said);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u) << said;
    for (const std::string &line : lines) {
        EXPECT_EQ(line.rfind("preadcard-read: the event could not be spooled: ", 0), 0u) << line;
    }
    EXPECT_EQ(Entries(spool.get(), 0), std::vector<std::string>{"1-1 removed \"03\""});
}

TEST(MqttUrl, TakesTheFormsOfTheBrokersAddressAndRefusesTheRest) {
    const UrlCase cases[] = {
        {"mqtt://broker.site/doors", "", false, "broker.site", 1883, "doors"},
        {"mqtts://broker.site/site/doors/", "", true, "broker.site", 8883, "site/doors"},
        {"mqtt://10.0.0.5:1884/d", "", false, "10.0.0.5", 1884, "d"},
        {"mqtts://[::1]:8884/d", "", true, "::1", 8884, "d"},
        {"mqtt://[::1]/d", "", false, "::1", 1883, "d"},
        {"http://broker/d", "mqtt://HOST", false, "", 0, ""},
        {"broker/d", "mqtt://HOST", false, "", 0, ""},
        {"mqtt:///d", "no host", false, "", 0, ""},
        {"mqtt://:1883/d", "no host", false, "", 0, ""},
        {"mqtt://broker:0/d", "from 1 to 65535", false, "", 0, ""},
        {"mqtt://broker:65536/d", "from 1 to 65535", false, "", 0, ""},
        {"mqtt://broker:18x3/d", "from 1 to 65535", false, "", 0, ""},
        {"mqtt://broker:/d", "from 1 to 65535", false, "", 0, ""},
        {"mqtt://broker", "no PREFIX", false, "", 0, ""},
        {"mqtt://broker/", "no PREFIX", false, "", 0, ""},
        {"mqtt://broker/site/+", "wildcard", false, "", 0, ""},
        {"mqtt://broker/site/#", "wildcard", false, "", 0, ""},
        {"mqtt://desk:secret@broker/d", "process list", false, "", 0, ""},
        {"mqtt://::1/d", "IPv6", false, "", 0, ""},
        {"mqtt://[::1/d", "]", false, "", 0, ""},
    };
    for (const UrlCase &c : cases) {
        zelvik::MqttUrl url;
        const std::string wrong = zelvik::ParseMqttUrl(c.text, &url);
        if (*c.wrong == '\0') {
            EXPECT_EQ(wrong, "") << c.text;
            EXPECT_EQ(url.tls, c.tls) << c.text;
            EXPECT_EQ(url.host, c.host) << c.text;
            EXPECT_EQ(url.port, c.port) << c.text;
            EXPECT_EQ(url.prefix, c.prefix) << c.text;
        } else {
            EXPECT_NE(wrong.find(c.wrong), std::string::npos) << c.text << ": " << wrong;
        }
    }
    zelvik::MqttUrl url;
    zelvik::ParseMqttUrl("mqtts://[::1]:8884/d", &url);
    EXPECT_EQ(zelvik::PahoUri(url), "ssl://[::1]:8884");
}

TEST(MqttUrl, ADeskIsOneLevelOfATopic) {
    EXPECT_EQ(zelvik::CheckTopicLevel("door-1.site"), "");
    for (const char *desk : {"", "a/b", "a+", "#"}) {
        EXPECT_NE(zelvik::CheckTopicLevel(desk), "") << desk;
    }
    EXPECT_NE(zelvik::CheckTopicLevel(std::string("a\0b", 3)), "");
}

TEST(Signature, IsHmacSha256AsRfc4231GivesIt) {
    // RFC 4231, test case 2.
    EXPECT_EQ(zelvik::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
