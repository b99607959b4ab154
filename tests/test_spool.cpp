// What the roads to the site rest on: the spool keeps every event, in
// order, across a restart and a crash, and says which were dropped when it
// was full; --publish's URL and --desk are checked as a table; the POST
// signature is RFC 4231's HMAC-SHA256.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/scratch.h"
#include "tools/delivery.h"
#include "tools/mqtt_url.h"
#include "tools/secret_file.h"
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
            EXPECT_EQ(json["stream"], spool->Stream());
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

// What standard error is told while `body` runs, as lines.
template <typename Body>
std::vector<std::string> SaidWhile(Body body) {
    testing::internal::CaptureStderr();
    body();
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text;
}

// A mount namespace of this process's own, whose mounts never reach the
// machine's: its mounts made private. Where "/" is no mount point (a
// chroot, as the fresh machines' is, in a namespace whose mounts are all
// private already), none of the mounts it sees may be shared.
bool OwnMountNamespace(std::string *why) {
    if (geteuid() != 0) {
        *why = "not root";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        *why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        return true;
    }
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        if (line.find(" shared:") != std::string::npos) {
            *why = "/ is no mount point, and a mount here is shared: " + line;
            return false;
        }
    }
    return true;
}

// A full disk: a tmpfs of 48 KiB under the spool, in a mount namespace of
// the test's own. Both roads away, then back: the events that could not be
// written are one "dropped" event, said once; the places are kept all the
// same (in place: no new room), the events leave, and the spool takes new
// ones once they have.
TEST_F(SpoolTest, AFullDiskCountsTheEventsNotKeptAndGoesOnOnceThereIsRoom) {
    std::string why;
    if (!OwnMountNamespace(&why)) {
        GTEST_SKIP() << "mounting a small tmpfs takes root and a mount namespace of its own: "
                     << why;
    }
    std::filesystem::create_directories(settings_.dir);
    ASSERT_EQ(mount("tmpfs", settings_.dir.c_str(), "tmpfs", 0, "size=48k,mode=0700"), 0)
        << std::strerror(errno);
    std::shared_ptr<Spool> spool = Open();
    const int mqtt = spool->Join("mqtt", [] {});
    const int post = spool->Join("post", [] {});
    uint64_t kept = 0, serial = 0;
    const std::vector<std::string> said = SaidWhile([&] {
        while (spool->Keep(Lifted("0" + std::to_string(serial + 1), serial + 1))) {
            kept = ++serial;
            ASSERT_LT(kept, 100u) << "the tmpfs takes no end of events";
        }
        serial = kept + 30;  // 30 events in all not written, the first included
        for (uint64_t more = kept + 2; more <= serial; ++more) {
            EXPECT_FALSE(spool->Keep(Lifted("0a", more)));
        }
    });
    ASSERT_GE(kept, 3u);
    ASSERT_EQ(said.size(), 1u) << Joined(said);
    EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find(".json"), std::string::npos) << "one line for all: " << said[0];

    std::vector<std::string> want;
    for (uint64_t id = 1; id <= kept; ++id) {
        want.push_back(std::to_string(id) + "-" + std::to_string(id) + " removed \"0" +
                       std::to_string(id) + "\"");
    }
    want.push_back(std::to_string(kept + 1) + "-" + std::to_string(serial) + " dropped 30");
    EXPECT_EQ(Entries(spool.get(), 0), want);
    SpoolEntry first, again;
    ASSERT_TRUE(spool->Next(kept, &first));
    sleep(1);
    ASSERT_TRUE(spool->Next(kept, &again));
    EXPECT_EQ(first.payload, again.payload) << "its first time, each time it is sent";

    // Both roads deliver it all, on the full disk: the places are kept, and
    // every event leaves.
    EXPECT_TRUE(spool->Delivered(mqtt, serial));
    EXPECT_TRUE(spool->Delivered(post, serial));
    EXPECT_EQ(spool->Size(), 0u);
    EXPECT_TRUE(spool->Add(Lifted("0b", serial + 1), &why)) << why;
    EXPECT_EQ(Entries(spool.get(), serial),
              std::vector<std::string>{std::to_string(serial + 1) + "-" +
                                       std::to_string(serial + 1) + " removed \"0b\""});
    spool.reset();
    spool = Open();
    EXPECT_EQ(spool->Place(spool->Join("post", [] {})), serial) << "the place kept on disk";
    spool.reset();
    umount(settings_.dir.c_str());
}

// An event's file that is not one JSON object of its id, or not a plain
// file, never leaves the desk: a "dropped" event with "reason": "damaged"
// stands for it, said once by name, and the road goes on.
TEST_F(SpoolTest, ADamagedEventFileIsSentAsADroppedEventAndTheRoadGoesOn) {
    const std::string outside = settings_.dir + ".secret";
    std::ofstream(outside) << "{\"id\":2,\"secret\":1}";
    struct Damage {
        const char *what;
        std::function<void(const std::string &path)> make;
    } const damages[] = {
        {"cut short", [](const std::string &p) { std::ofstream(p) << "{\"event\":\"card\",\"id"; }},
        {"invalid UTF-8",
         [](const std::string &p) { std::ofstream(p) << "{\"event\":\"ca\xff\xfe\",\"id\":2}"; }},
        {"a folder", [](const std::string &p) { std::filesystem::create_directory(p); }},
        {"a link", [&](const std::string &p) { std::filesystem::create_symlink(outside, p); }},
        {"an array", [](const std::string &p) { std::ofstream(p) << "[{\"id\":2}]"; }},
        {"another id", [](const std::string &p) { std::ofstream(p) << "{\"id\":7}"; }},
        {"empty", [](const std::string &p) { std::ofstream{p}; }},
    };
    for (const Damage &damage : damages) {
        std::filesystem::remove_all(settings_.dir);
        std::shared_ptr<Spool> spool = Open();
        spool->Join("mqtt", [] {});
        std::string why;
        for (uint64_t serial = 1; serial <= 3; ++serial) {
            ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
        }
        const std::string name = settings_.dir + "/00000000000000000002.json";
        std::filesystem::remove(name);
        damage.make(name);
        std::vector<std::string> entries;
        const std::vector<std::string> said = SaidWhile([&] {
            entries = Entries(spool.get(), 0);
            Entries(spool.get(), 1);  // the other road: said once all the same
        });
        EXPECT_EQ(entries, (std::vector<std::string>{"1-1 removed \"01\"", "2-2 dropped 1",
                                                     "3-3 removed \"03\""}))
            << damage.what;
        SpoolEntry entry;
        ASSERT_TRUE(spool->Next(1, &entry));
        EXPECT_EQ(nlohmann::json::parse(entry.payload)["reason"], "damaged") << damage.what;
        ASSERT_EQ(said.size(), 1u) << damage.what << ": " << Joined(said);
        EXPECT_NE(said[0].find("00000000000000000002.json is damaged"), std::string::npos)
            << said[0];
    }
}

// The stream: kept across a restart; where the ids cannot go on from what
// the folder holds, a new one, said, so that no consumer takes a new event
// for one it has seen.
TEST_F(SpoolTest, ANewStreamBeginsWhereTheIdsCannotGoOn) {
    struct Case {
        const char *what;
        std::function<void(const std::string &dir)> harm;
        bool same_stream;
        bool said;
        const char *next;  // the next event's entry after the place
    } const cases[] = {
        {"a restart", [](const std::string &) {}, true, false, "13-13"},
        {"the folder emptied",
         [](const std::string &dir) {
             for (const auto &file : std::filesystem::directory_iterator(dir)) {
                 std::filesystem::remove(file.path());
             }
         },
         false, false, "1-1"},
        {"the place garbage",
         [](const std::string &dir) { std::ofstream(dir + "/mqtt.place") << "garbage\n"; }, false,
         true, "1-1"},
        {"the place past 2^64",
         [](const std::string &dir) {
             std::ofstream(dir + "/mqtt.place") << "18446744073709551620\n";
         },
         false, true, "1-1"},
        {"the stream damaged",
         [](const std::string &dir) { std::ofstream(dir + "/stream") << "not-hex\n"; }, false, true,
         "13-13"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(settings_.dir);
        std::string stream;
        {
            std::shared_ptr<Spool> spool = Open();
            const int road = spool->Join("mqtt", [] {});
            std::string why;
            for (uint64_t serial = 1; serial <= 12; ++serial) {
                ASSERT_TRUE(spool->Add(Lifted("0a", serial), &why));
            }
            spool->Delivered(road, 12);
            ASSERT_EQ(spool->Size(), 0u);
            stream = spool->Stream();
            ASSERT_EQ(stream.size(), 32u);
            ASSERT_EQ(stream.find_first_not_of("0123456789abcdef"), std::string::npos) << stream;
        }
        c.harm(settings_.dir);
        std::shared_ptr<Spool> spool;
        const std::vector<std::string> said = SaidWhile([&] { spool = Open(); });
        ASSERT_TRUE(spool) << c.what;
        EXPECT_EQ(spool->Stream() == stream, c.same_stream) << c.what;
        EXPECT_EQ(!said.empty(), c.said) << c.what << ": " << Joined(said);
        if (c.said) {
            EXPECT_NE(Joined(said).find("a new stream begins, " + spool->Stream()),
                      std::string::npos)
                << Joined(said);
        }
        const int road = spool->Join("mqtt", [] {});
        std::string why;
        ASSERT_TRUE(spool->Add(Lifted("0b", 1), &why));
        const std::vector<std::string> entries = Entries(spool.get(), spool->Place(road));
        ASSERT_FALSE(entries.empty()) << c.what;
        EXPECT_EQ(entries.back(), std::string(c.next) + " removed \"0b\"") << c.what;
    }
}

// A place that is damaged while events are kept: the newest file gives the
// last id, the stream goes on, and that road sends again all that is kept.
TEST_F(SpoolTest, ADamagedPlaceWithEventsKeptSendsThemAgainInTheSameStream) {
    std::string stream;
    {
        std::shared_ptr<Spool> spool = Open();
        const int mqtt = spool->Join("mqtt", [] {});
        spool->Join("post", [] {});  // away: the events stay
        std::string why;
        for (uint64_t serial = 1; serial <= 4; ++serial) {
            ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
        }
        spool->Delivered(mqtt, 3);
        stream = spool->Stream();
    }
    std::ofstream(settings_.dir + "/mqtt.place") << "3x\n";
    std::shared_ptr<Spool> spool;
    const std::vector<std::string> said = SaidWhile([&] { spool = Open(); });
    ASSERT_EQ(said.size(), 1u) << Joined(said);
    EXPECT_NE(said[0].find("mqtt.place is damaged"), std::string::npos) << said[0];
    EXPECT_EQ(spool->Stream(), stream);
    const int mqtt = spool->Join("mqtt", [] {});
    EXPECT_EQ(spool->Place(mqtt), 0u);
    EXPECT_EQ(Entries(spool.get(), spool->Place(mqtt)).size(), 4u);
}

// A folder that others may write, or another user's, is refused: what is
// planted there would be sent as the desk's own. A link planted where the
// spool writes its temporary file is never written through.
TEST_F(SpoolTest, RefusesAFolderOthersMayWriteAndWritesThroughNoLink) {
    std::filesystem::create_directories(settings_.dir);
    struct Case {
        mode_t mode;
        bool ours;
        const char *said;  // "" where it is taken
    } const cases[] = {
        {0700, true, ""},
        {0750, true, ""},  // taken, and made the owner's alone
        {0770, true, "may be written by others (mode 0770)"},
        {0777, true, "may be written by others (mode 0777)"},
        {0702, true, "may be written by others (mode 0702)"},
        {0700, false, "belongs to another user"},
    };
    for (const Case &c : cases) {
        if (!c.ours && geteuid() != 0) {
            continue;  // only root can give a folder away
        }
        ASSERT_EQ(chmod(settings_.dir.c_str(), c.mode), 0);
        ASSERT_EQ(chown(settings_.dir.c_str(), c.ours ? geteuid() : 65534, -1), 0);
        std::string why;
        std::shared_ptr<Spool> spool = Spool::Open(settings_, &why);
        if (*c.said == '\0') {
            EXPECT_TRUE(spool) << c.mode << ": " << why;
            struct stat status {};
            stat(settings_.dir.c_str(), &status);
            EXPECT_EQ(status.st_mode & 0777, 0700u) << c.mode;
        } else {
            EXPECT_FALSE(spool) << c.mode;
            EXPECT_NE(why.find(settings_.dir + " " + c.said), std::string::npos) << why;
        }
    }
    ASSERT_EQ(chown(settings_.dir.c_str(), geteuid(), -1), 0);
    ASSERT_EQ(chmod(settings_.dir.c_str(), 0700), 0);
    std::shared_ptr<Spool> spool = Open();
    spool->Join("mqtt", [] {});
    const std::string target = settings_.dir + ".target";
    std::ofstream(target) << "precious\n";
    std::filesystem::create_symlink(target, settings_.dir + "/.tmp-00000000000000000001.json");
    std::string why;
    ASSERT_TRUE(spool->Add(Lifted("01", 1), &why)) << why;
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "precious\n");
    EXPECT_EQ(Entries(spool.get(), 0), std::vector<std::string>{"1-1 removed \"01\""});
    struct stat status {};
    ASSERT_EQ(lstat((settings_.dir + "/00000000000000000001.json").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A place that cannot be kept: the road goes on, said once, but its events
// stay until it is kept, so that a restart sends them again, never loses them.
TEST_F(SpoolTest, APlaceThatCannotBeKeptKeepsTheEvents) {
    std::shared_ptr<Spool> spool = Open();
    const int road = spool->Join("mqtt", [] {});
    std::string why;
    for (uint64_t serial = 1; serial <= 3; ++serial) {
        ASSERT_TRUE(spool->Add(Lifted("0a", serial), &why));
    }
    const std::string place = settings_.dir + "/mqtt.place";
    std::filesystem::remove(place);
    std::filesystem::create_directory(place);  // neither written over nor replaced
    bool first = true, second = true;
    const std::vector<std::string> said = SaidWhile([&] {
        first = spool->Delivered(road, 1);
        second = spool->Delivered(road, 2);
    });
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    ASSERT_EQ(said.size(), 1u) << Joined(said);
    EXPECT_NE(said[0].find("place of mqtt could not be kept"), std::string::npos) << said[0];
    EXPECT_EQ(spool->Place(road), 2u) << "the road goes on";
    EXPECT_EQ(spool->Size(), 3u) << "and nothing leaves";
    std::filesystem::remove(place);
    EXPECT_TRUE(spool->Delivered(road, 3));
    EXPECT_EQ(spool->Size(), 0u);
}

// A road that joins a spool that holds events starts before the oldest;
// one that joins an empty spool starts at its last id, not at 0 (which
// would send a "dropped" event for every id given before).
TEST_F(SpoolTest, ARoadThatJoinsLaterTakesWhatIsKeptAndNoMore) {
    {
        std::shared_ptr<Spool> spool = Open();
        const int mqtt = spool->Join("mqtt", [] {});
        std::string why;
        for (uint64_t serial = 1; serial <= 5; ++serial) {
            ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
        }
        spool->Delivered(mqtt, 2);
        ASSERT_EQ(spool->Size(), 3u);
        const int post = spool->Join("post", [] {});  // the events kept: 3, 4 and 5
        EXPECT_EQ(Entries(spool.get(), spool->Place(post)),
                  (std::vector<std::string>{"3-3 removed \"03\"", "4-4 removed \"04\"",
                                            "5-5 removed \"05\""}));
        spool->Delivered(mqtt, 5);
        spool->Delivered(post, 5);
        ASSERT_EQ(spool->Size(), 0u);
    }
    std::shared_ptr<Spool> spool = Open();
    spool->Join("mqtt", [] {});
    const int late = spool->Join("hook", [] {});  // a road new to an empty spool
    EXPECT_EQ(spool->Place(late), 5u);
    EXPECT_EQ(Entries(spool.get(), spool->Place(late)), std::vector<std::string>{});
}

// One event dropped alone is one "dropped" event of count 1, not a gap.
TEST_F(SpoolTest, ExactlyOneEventDroppedIsSaid) {
    settings_.max = 3;
    std::shared_ptr<Spool> spool = Open();
    const int road = spool->Join("mqtt", [] {});
    std::string why;
    for (uint64_t serial = 1; serial <= 4; ++serial) {
        ASSERT_TRUE(spool->Add(Lifted("0" + std::to_string(serial), serial), &why));
    }
    EXPECT_EQ(Entries(spool.get(), spool->Place(road)),
              (std::vector<std::string>{"1-1 dropped 1", "2-2 removed \"02\"", "3-3 removed \"03\"",
                                        "4-4 removed \"04\""}));
}

// A write whose last step fails (the rename: its name is a folder) is a
// failure, never an event kept.
TEST_F(SpoolTest, AWriteWhoseRenameFailsIsNotKept) {
    std::shared_ptr<Spool> spool = Open();
    spool->Join("mqtt", [] {});
    std::filesystem::create_directories(settings_.dir + "/00000000000000000001.json/in-the-way");
    std::string why;
    EXPECT_FALSE(spool->Add(Lifted("01", 1), &why));
    EXPECT_NE(why, "");
    EXPECT_FALSE(std::filesystem::exists(settings_.dir + "/.tmp-00000000000000000001.json"));
}

// A full spool says so each time it fills, not once a process.
TEST_F(SpoolTest, AFullSpoolIsSaidEachTimeItFills) {
    settings_.max = 2;
    std::shared_ptr<Spool> spool = Open();
    const int road = spool->Join("mqtt", [] {});
    const std::vector<std::string> said = SaidWhile([&] {
        std::string why;
        for (uint64_t serial = 1; serial <= 4; ++serial) {
            spool->Add(Lifted("0a", serial), &why);
        }
        spool->Delivered(road, 4);
        for (uint64_t serial = 5; serial <= 8; ++serial) {
            spool->Add(Lifted("0a", serial), &why);
        }
    });
    EXPECT_EQ(said.size(), 2u) << Joined(said);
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
    // The events not written keep their ids, and a "dropped" event stands
    // for each run of them.
    EXPECT_EQ(Entries(spool.get(), 0),
              (std::vector<std::string>{"1-2 dropped 2", "3-3 removed \"03\"", "4-4 dropped 1"}));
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

// What is read of a secret's file: its content less one trailing "\n" or
// "\r\n"; a file that every user may read, or that is no regular file,
// is refused.
TEST_F(SpoolTest, ASecretFileIsItsContentLessOneLineEndAndNeverOneEveryoneMayRead) {
    const std::string dir = std::filesystem::path(settings_.dir).parent_path().string();
    struct Case {
        const char *content;  // nullptr: a folder; "|": a FIFO
        mode_t mode;
        const char *secret;  // nullptr where it is refused
        const char *said;
    } const cases[] = {
        {"s3cret\n", 0600, "s3cret", ""},
        {"s3cret\n", 0640, "s3cret", ""},  // root:preadcard, as a service's
        {"s3cret\r\n", 0400, "s3cret", ""},
        {"s3cret", 0600, "s3cret", ""},
        {"s3cret\n\n", 0600, "s3cret\n", ""},
        {" s3cret \n", 0600, " s3cret ", ""},
        {"s3cret\n", 0644, nullptr, "may be read by every user (mode 0644)"},
        {"s3cret\n", 0604, nullptr, "may be read by every user (mode 0604)"},
        {"\n", 0600, nullptr, "is empty"},
        {nullptr, 0700, nullptr, "is not a file of a secret"},
        {"|", 0600, nullptr, "is not a file of a secret"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = dir + "/secret-" + std::to_string(++n);
        if (c.content == nullptr) {
            std::filesystem::create_directory(path);
        } else if (std::string(c.content) == "|") {
            ASSERT_EQ(mkfifo(path.c_str(), c.mode), 0);
        } else {
            std::ofstream(path, std::ios::binary) << c.content;
        }
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string secret, why;
        const bool read = zelvik::ReadSecretFile(path, &secret, &why);
        EXPECT_EQ(read, c.secret != nullptr) << path << ": " << why;
        if (c.secret != nullptr) {
            EXPECT_EQ(secret, c.secret) << path;
        } else {
            EXPECT_NE(why.find(path + " " + c.said), std::string::npos) << why;
        }
    }
}

// The roads' backoff: 1 s doubling to 60 s, each wait drawn from half its
// step to all of it, and from 1 s again after a success; two desks that
// failed together do not try again together.
TEST(Backoff, DoublesToAMinuteWithJitterAndStartsAgainAfterASuccess) {
    using std::chrono::milliseconds;
    const long long steps[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    zelvik::Backoff one, two;
    int same = 0;
    for (int round = 0; round < 20; ++round) {
        for (const long long step : steps) {
            const milliseconds wait = one.Next();
            EXPECT_GE(wait.count(), step / 2) << step;
            EXPECT_LE(wait.count(), step) << step;
            same += wait == two.Next() ? 1 : 0;
        }
        one.Reset();
        two.Reset();
        EXPECT_EQ(one.Step(), milliseconds(1000));
    }
    EXPECT_LT(same, 20) << "two desks' waits are drawn apart";
}

// An outage is said once, with its first reason, whatever the tries after
// it say (a broker that restarts refuses, then fails half up), and its end
// once; the next outage again.
TEST(Outage, IsSaidOnceWithItsFirstReasonAndItsEndOnce) {
    zelvik::Outage outage("--publish: the broker mqtt://b/site");
    testing::internal::CaptureStderr();
    outage.Away("Connection refused");
    outage.Away("TCP/TLS connect failure");
    outage.Away("Connection refused");
    outage.Back();
    outage.Back();
    outage.Away("no such host");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "preadcard-read: --publish: the broker mqtt://b/site is away (Connection refused); "
              "its events are kept and sent when it is back\n"
              "preadcard-read: --publish: the broker mqtt://b/site is back\n"
              "preadcard-read: --publish: the broker mqtt://b/site is away (no such host); its "
              "events are kept and sent when it is back\n");
}

TEST(Signature, IsHmacSha256AsRfc4231GivesIt) {
    // RFC 4231, test case 2.
    EXPECT_EQ(zelvik::HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
