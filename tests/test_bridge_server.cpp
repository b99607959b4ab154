// The bridge's server in this process, with clients on real loopback
// sockets: a client that stops reading is dropped, and the clients that
// read get every event, in order; a stream dropped as its write ends
// leaves the server serving; the answers to what HTTP and the rules
// refuse; waiters that hang up and strangers' pages hold no place; an id
// of another run starts a stream afresh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/bridge_server.h"

namespace zelvik {
namespace {

// A port that was free a moment ago.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// A server on a free port; /readers answers with `readers`, an empty list
// where none is given.
std::unique_ptr<BridgeServer> Start(int *port,
                                    std::function<bool(std::string *)> readers = nullptr) {
    if (!readers) {
        readers = [](std::string *body) {
            body->clear();
            return true;
        };
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        BridgeSettings settings;
        settings.address.port = *port = FreePort();
        settings.rules.port = *port;
        settings.readers = readers;
        std::string why;
        if (auto server = StartBridge(settings, &why)) {
            return server;
        }
    }
    return nullptr;
}

// A client's socket, connected to the server, with `request` sent whole;
// -1 where it cannot be. receive_buffer > 0 shrinks its socket's buffer
// first, as a page that has stopped reading leaves it full.
int Connect(int port, const std::string &request, int receive_buffer = 0) {
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) {
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        send(client, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        close(client);
        return -1;
    }
    return client;
}

// A client's request for `path` on its own socket.
int OpenRequest(int port, const std::string &path, int receive_buffer = 0) {
    return Connect(port,
                   "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\n\r\n",
                   receive_buffer);
}

int OpenStream(int port, int receive_buffer = 0) {
    return OpenRequest(port, "/events", receive_buffer);
}

// A request's whole answer (the server closes the connection), or "" where
// it gives none within 10 s.
std::string Answer(int client) {
    const timeval quiet{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    std::string answer;
    char buffer[4096];
    ssize_t got;
    while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    close(client);
    return answer;
}

std::string Get(int port, const std::string &path) {
    const int client = OpenRequest(port, path);
    return client < 0 ? "" : Answer(client);
}

// Reads a stream to its end, counting the events and whether their ids
// came one after another.
struct StreamReader {
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> first{0};
    std::atomic<uint64_t> last{0};
    std::atomic<bool> in_order{true};
    std::atomic<bool> ended{false};
    bool closed = false;  // by the server, not by a timeout
    std::string pending;

    void Take(const char *data, size_t size) {
        pending.append(data, size);
        size_t line;
        while ((line = pending.find('\n')) != std::string::npos) {
            const std::string text = pending.substr(0, line);
            pending.erase(0, line + 1);
            if (text.rfind("id: ", 0) == 0) {  // "id: RUN-N"
                const uint64_t id = std::stoull(text.substr(text.find('-') + 1));
                if (events == 0) {
                    first = id;
                } else if (id != last + 1) {
                    in_order = false;
                }
                last = id;
                ++events;
            }
        }
    }
    // Until the server closes it; the bytes read.
    size_t ReadAll(int client) {
        char buffer[65536];
        size_t total = 0;
        ssize_t got;
        while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
            Take(buffer, static_cast<size_t>(got));
            total += static_cast<size_t>(got);
        }
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        ended = true;
        return total;
    }
};

// How far the kernel may buffer a connection's sending side: the last of
// net.ipv4.tcp_wmem (4 MiB on Debian), or that where it cannot be read.
uint64_t SendBufferLimit() {
    std::ifstream file("/proc/sys/net/ipv4/tcp_wmem");
    uint64_t least = 0, usual = 0, most = 0;
    if (file >> least >> usual >> most && most > 0) {
        return most;
    }
    return 4u << 20;
}

WatchEvent ReaderEvent(uint64_t serial) {
    WatchEvent event{};
    event.kind = WatchEvent::kReaderAdded;
    event.reader = "reader " + std::string(1000, 'x');  // about 1 KB an event
    event.time = "2027-01-03T12:00:00Z";
    event.serial = serial;
    return event;
}

TEST(BridgeServer, ClientThatStopsReadingIsDroppedOthersGetEveryEvent) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    const int stalled = OpenStream(port, 4096);
    const int reading = OpenStream(port, 0);
    ASSERT_GE(stalled, 0);
    ASSERT_GE(reading, 0);

    StreamReader reader;
    std::thread reader_thread([&] { reader.ReadAll(reading); });
    // Far more than the stalled client's socket and its 1 MiB of queue
    // hold, whatever this kernel's buffers, in batches that the reading
    // client keeps up with.
    const uint64_t event_count =
        std::max<uint64_t>(20000, (3 * SendBufferLimit() + (2u << 20)) / 1000);
    constexpr uint64_t kBatch = 200;
    // Both streams are open once an event reaches the reading one (the
    // server takes them in the order they came); 30 s at most.
    uint64_t published = 0;
    while (reader.events == 0 && published < 1500) {
        server->Publish(ReaderEvent(++published));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(reader.events.load(), 0u) << "the reading client got no event";
    const uint64_t start = published;
    while (published < start + event_count && !reader.ended) {
        for (uint64_t i = 0; i < kBatch; ++i) {
            server->Publish(ReaderEvent(++published));
        }
        while (reader.last < published && !reader.ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_FALSE(reader.ended) << "the client that read was dropped";
    EXPECT_EQ(reader.last.load(), published);
    EXPECT_TRUE(reader.in_order) << "the reading client missed events";

    // The stalled client's connection was closed: what it holds ends, well
    // short of everything (a connection left open ends the read after 10 s
    // without a byte, as a failure).
    const timeval quiet{10, 0};
    setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    StreamReader late;
    const size_t held = late.ReadAll(stalled);
    EXPECT_TRUE(late.closed) << "the client that stopped reading was not dropped";
    EXPECT_LT(late.events.load(), published) << "the client that stopped reading was waited for";
    EXPECT_LT(held, event_count * 1000 / 2);

    shutdown(reading, SHUT_RDWR);
    reader_thread.join();
    close(stalled);
    close(reading);
}

// A raw request on a socket of its own: its answer, and whether the server
// closed the connection after it (rather than keep it for another).
struct Raw {
    std::string answer;
    bool closed = false;
};
Raw Send(int port, const std::string &request) {
    Raw raw;
    const int client = Connect(port, request);
    if (client < 0) {
        return raw;
    }
    const timeval quiet{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    char buffer[4096];
    ssize_t got;
    while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
        raw.answer.append(buffer, static_cast<size_t>(got));
    }
    raw.closed = got == 0;
    close(client);
    return raw;
}

std::string StatusLine(const std::string &answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// What the server answers to requests that its rules or HTTP refuse, and
// to /card with no card: a table.
TEST(BridgeServer, AnswersEachRequestAsHttpAndItsRulesSay) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        const char *what;
        std::string request;
        const char *status;
        const char *also;  // a part of the answer, "" for none
    } const cases[] = {
        {"two Hosts", "GET /readers HTTP/1.1\r\n" + host + host + "\r\n", "HTTP/1.1 400", ""},
        {"two Origins",
         "GET /readers HTTP/1.1\r\n" + host +
             "Origin: http://127.0.0.1:1\r\nOrigin: https://evil.example\r\n\r\n",
         "HTTP/1.1 400", ""},
        {"two Sec-Fetch-Site",
         "GET /readers HTTP/1.1\r\n" + host +
             "Sec-Fetch-Site: none\r\nSec-Fetch-Site: cross-site\r\n\r\n",
         "HTTP/1.1 400", ""},
        {"a POST with a body",
         "POST /readers HTTP/1.1\r\n" + host +
             "Content-Length: 5\r\nConnection: close\r\n\r\nhello",
         "HTTP/1.1 405", "Allow: GET"},
        {"a POST without one",
         "POST /readers HTTP/1.1\r\n" + host + "Content-Length: 0\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 405", "Allow: GET"},
        {"no card within the timeout: no content",
         "GET /card?timeout=0.2 HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 204", ""},
        {"another Host, kept alive: answered and closed",
         "GET /readers HTTP/1.1\r\nHost: h1.localhost:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 421", ""},
        {"a stranger's origin, kept alive: answered and closed",
         "GET /readers HTTP/1.1\r\n" + host + "Origin: https://evil.example\r\n\r\n",
         "HTTP/1.1 403", ""},
    };
    for (const Case &c : cases) {
        const Raw raw = Send(port, c.request);
        EXPECT_EQ(StatusLine(raw.answer).rfind(c.status, 0), 0u) << c.what << ": " << raw.answer;
        EXPECT_NE(raw.answer.find(c.also), std::string::npos) << c.what << ": " << raw.answer;
        EXPECT_TRUE(raw.closed) << c.what << ": the connection was kept";
    }
    const Raw none = Send(port, cases[5].request);
    EXPECT_EQ(none.answer.size(), none.answer.find("\r\n\r\n") + 4) << "204 has no body";
}

// Clients that hang up while /card waits, and strangers' pages, free their
// places at once: an allowed page is served all the same.
TEST(BridgeServer, WaitersThatHangUpAndStrangersHoldNoPlace) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    for (int i = 0; i < 64; ++i) {
        const int waiter = OpenRequest(port, "/card?timeout=300");
        ASSERT_GE(waiter, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        close(waiter);  // the page went
    }
    std::vector<int> strangers;
    for (int i = 0; i < 100; ++i) {  // kept alive, never closed by the client
        const int client = Connect(port, "GET /readers HTTP/1.1\r\nHost: h" + std::to_string(i) +
                                             ".localhost:" + std::to_string(port) + "\r\n\r\n");
        ASSERT_GE(client, 0);
        strangers.push_back(client);
    }
    std::string answer;
    for (int tries = 0; tries < 100; ++tries) {  // 10 s at most, not the waiters' 300
        answer = Get(port, "/readers");
        if (StatusLine(answer) == "HTTP/1.1 200 OK") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
    std::vector<int> streams;
    for (int i = 0; i < 63; ++i) {  // with the request above gone: 64 allowed at once
        streams.push_back(OpenStream(port));
    }
    EXPECT_EQ(StatusLine(Get(port, "/readers")), "HTTP/1.1 200 OK");
    const int one_more = OpenStream(port);
    // Once the server has taken every stream (however long a loaded
    // machine takes), no place is left.
    std::string full;
    for (int tries = 0; tries < 100; ++tries) {
        full = StatusLine(Get(port, "/readers"));
        if (full != "HTTP/1.1 200 OK") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(full, "HTTP/1.1 503 Service Unavailable");
    for (const int fd : strangers) {
        close(fd);
    }
    for (const int fd : streams) {
        close(fd);
    }
    close(one_more);
}

// A page that reconnects with the last id of another run of the bridge (it
// was restarted) gets the cards lying there; with this run's, it resumes.
TEST(BridgeServer, AnIdOfAnotherRunStartsTheStreamAfresh) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    WatchEvent card{};
    card.kind = WatchEvent::kCard;
    card.reader = "Virtual PCD 00 00";
    card.info.uid_length = 4;
    card.info.card_number = 0xC31BA204;
    card.time = "2027-01-05T12:00:00Z";
    card.serial = 1;
    server->Publish(card);
    const auto first = [&](const std::string &last_id) {
        std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
        if (!last_id.empty()) {
            request += "Last-Event-ID: " + last_id + "\r\n";
        }
        const int client = Connect(port, request + "\r\n");
        const timeval quiet{1, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        close(client);
        const size_t id = text.find("\nid: ");
        return id == std::string::npos ? std::string()
                                       : text.substr(id + 5, text.find('\n', id + 5) - id - 5);
    };
    std::string id;
    for (int tries = 0; tries < 50 && id.empty(); ++tries) {
        id = first("");  // the card, once the server has taken it
    }
    ASSERT_EQ(id.size(), 16u + 2u) << id;  // RUN-1
    EXPECT_EQ(id.substr(16), "-1");
    EXPECT_EQ(first(id), "") << "this run's id: resumed, nothing new";
    EXPECT_EQ(first(id.substr(0, 16) + "-0"), id) << "this run's, one before";
    EXPECT_EQ(first("0123456789abcdef-999"), id) << "another run's: afresh";
    EXPECT_EQ(first("999"), id) << "an id of no run: afresh";
}

WatchEvent Event(WatchEvent::Kind kind, uint64_t serial) {
    WatchEvent event{};
    event.kind = kind;
    event.reader = "Virtual PCD 00 00";
    event.uid = "04 A2 1B C3";
    event.info.uid_length = 4;
    event.info.card_number = 0xC31BA204;
    event.time = "2027-01-05T12:00:00Z";
    event.serial = serial;
    return event;
}

// What /card answers once the server has taken every event published
// before (a /readers round trip comes after them on its one thread).
std::string CardNow(int port) {
    Get(port, "/readers");
    return StatusLine(Get(port, "/card?timeout=0"));
}

// A card lifted, or the service gone, is no card lying there: /card waits
// (and answers 204), a new stream begins with nothing.
TEST(BridgeServer, ACardLiftedOrTheServiceLostIsNoLongerLying) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    const struct {
        WatchEvent::Kind after;
        const char *what;
    } cases[] = {{WatchEvent::kRemoved, "lifted"},
                 {WatchEvent::kReaderRemoved, "its reader unplugged"},
                 {WatchEvent::kServiceLost, "the service lost"}};
    uint64_t serial = 0;
    for (const auto &c : cases) {
        server->Publish(Event(WatchEvent::kCard, ++serial));
        EXPECT_EQ(CardNow(port), "HTTP/1.1 200 OK") << c.what;
        WatchEvent after = Event(c.after, ++serial);
        if (c.after == WatchEvent::kServiceLost) {
            after.reader.clear();
        }
        server->Publish(after);
        EXPECT_EQ(CardNow(port), "HTTP/1.1 204 No Content") << c.what;
        server->Publish(Event(WatchEvent::kServiceBack, ++serial));
    }
}

// A /card that a card answers is answered once: its timer's end says no
// more on the connection.
TEST(BridgeServer, AWaiterThatACardAnswersIsAnsweredOnce) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    const int waiter = OpenRequest(port, "/card?timeout=1");
    ASSERT_GE(waiter, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server->Publish(Event(WatchEvent::kCard, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past its timeout
    const std::string answer = Answer(waiter);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "answered twice: " << answer;
}

// The last 1,000 events are kept for Last-Event-ID: one before the oldest
// kept resumes with them all; older than that begins afresh.
TEST(BridgeServer, KeepsTheLastThousandEventsForResumingAndNoMore) {
    int port = 0;
    auto server = Start(&port);
    ASSERT_NE(server, nullptr);
    for (uint64_t serial = 1; serial <= 1100; ++serial) {
        server->Publish(Event(WatchEvent::kRemoved, serial));
    }
    Get(port, "/readers");  // all taken
    const int probe = OpenStream(port);
    const timeval quiet{1, 0};
    setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    char buffer[8192];
    std::string text;
    ssize_t got = recv(probe, buffer, sizeof buffer, 0);  // its head: the stream has joined
    server->Publish(Event(WatchEvent::kRemoved, 1101));
    while ((got = recv(probe, buffer, sizeof buffer, 0)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(probe);
    const size_t at = text.find("\nid: ");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    const std::string run = text.substr(at + 5, 16);
    const auto resumed = [&](uint64_t last) {
        const std::string request =
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nLast-Event-ID: " + run + "-" + std::to_string(last) + "\r\n\r\n";
        const int client = Connect(port, request);
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        StreamReader reader;
        reader.ReadAll(client);
        close(client);
        return std::make_pair(reader.events.load(), reader.first.load());
    };
    // Kept: 102 to 1101.
    EXPECT_EQ(resumed(101), std::make_pair(uint64_t{1000}, uint64_t{102}));
    EXPECT_EQ(resumed(1000), std::make_pair(uint64_t{101}, uint64_t{1001}));
    EXPECT_EQ(resumed(50).first, 0u) << "older than what is kept: afresh (no card lying)";
}

// A stream that falls too far behind in the turn before its last write's
// end is handled: that end finds the stream dropped, and the server goes
// on serving. The server's thread is held in /readers while a small event
// and then one over a stream's limit wait for it, so that the small one's
// write ends (the kernel takes it at once) before the big one drops the
// stream, and its end is handled after.
TEST(BridgeServer, StreamDroppedAsItsWriteEndsLeavesTheServerServing) {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool inside = false;
    int port = 0;
    auto server = Start(&port, [&](std::string *body) {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        body->clear();
        return true;
    });
    ASSERT_NE(server, nullptr);
    const int stream = OpenStream(port);
    ASSERT_GE(stream, 0);
    // A stream left open ends the read after 30 s without a byte, as a
    // failure, not a test that never ends.
    const timeval quiet{30, 0};
    setsockopt(stream, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    StreamReader reader;
    std::thread reader_thread([&] { reader.ReadAll(stream); });
    uint64_t serial = 0;
    while (reader.events == 0 && serial < 1500) {
        server->Publish(ReaderEvent(++serial));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(reader.events.load(), 0u) << "the stream got no event";
    // Answered after them: the stream's writes so far have ended.
    ASSERT_EQ(Get(port, "/readers").rfind("HTTP/1.1 200 ", 0), 0u);

    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
        inside = false;
    }
    const int held = OpenRequest(port, "/readers");
    ASSERT_GE(held, 0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside; }))
            << "/readers was not asked";
    }
    server->Publish(ReaderEvent(++serial));
    WatchEvent big = ReaderEvent(++serial);
    big.reader = std::string(3u << 19, 'y');  // 1.5 MiB: over a stream's limit
    server->Publish(big);
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
    }
    changed.notify_all();
    EXPECT_EQ(Answer(held).rfind("HTTP/1.1 200 ", 0), 0u);
    reader_thread.join();
    EXPECT_TRUE(reader.closed) << "the stream that fell behind was not dropped";
    EXPECT_EQ(reader.last.load(), serial - 1) << "the small event did not reach the stream";
    close(stream);

    // Still serving: a request, and a new stream's events.
    EXPECT_EQ(Get(port, "/readers").rfind("HTTP/1.1 200 ", 0), 0u);
    const int again = OpenStream(port);
    ASSERT_GE(again, 0);
    StreamReader later;
    std::thread later_thread([&] { later.ReadAll(again); });
    const uint64_t before = serial;
    while (later.events == 0 && serial < before + 1500) {
        server->Publish(ReaderEvent(++serial));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(later.events.load(), 0u) << "a new stream got no event";
    shutdown(again, SHUT_RDWR);
    later_thread.join();
    close(again);
}

}  // namespace
}  // namespace zelvik
