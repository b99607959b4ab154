#include "tools/bridge_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "tools/card_record.h"
#include "tools/console.h"
#include "tools/event_json.h"
#include "tools/plain_number.h"
#include "tools/threads.h"

namespace zelvik {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr size_t kKept = 1000;                // events kept for Last-Event-ID
constexpr size_t kMostClients = 64;           // allowed pages' connections at once; 503 beyond
constexpr size_t kMostConnections = 512;      // any at all (descriptors); closed beyond
constexpr size_t kHeaderLimit = 8192;         // 431 beyond
constexpr size_t kSlowClientBytes = 1 << 20;  // a stream this far behind is dropped
constexpr auto kReadLimit = std::chrono::seconds(30);  // for a request's header
constexpr auto kKeepAlive = std::chrono::seconds(15);  // a comment on every stream
constexpr double kMostCardWait = 300;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // after a failed accept

// One event as the streams send it.
struct Sent {
    uint64_t id;
    std::string name;
    std::string json;  // one line, no newline
};

// This run of the bridge: 16 hex digits, the first part of each event's
// id, so that a page that reconnects after a restart with an id of the run
// before starts afresh rather than resume from a number of another run.
std::string NewRun() {
    std::random_device random;
    char text[17];
    std::snprintf(text, sizeof(text), "%08x%08x", random(), random());
    return text;
}

std::string SseText(const std::string &run, const Sent &event) {
    return "event: " + event.name + "\nid: " + run + "-" + std::to_string(event.id) +
           "\ndata: " + event.json + "\n\n";
}

std::string WithoutNewline(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// A client's text for standard error: printable ASCII, at most 100 bytes.
std::string Printable(const std::string &text) {
    std::string shown;
    for (const char c : text.substr(0, 100)) {
        shown += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return "\"" + shown + "\"";
}

class Hub;

// One connection: requests in turn, answered; or, once it asks for
// /events, a stream until the client goes.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, std::shared_ptr<Hub> hub)
        : stream_(std::move(socket)), hub_(std::move(hub)) {}
    ~Session();
    void Start() { Read(); }
    void Refuse(http::status status);
    // A stream's: more to send, dropped where the client lags too far.
    void Push(const std::string &text);
    void Answer(http::status status, std::string body, const std::string &type,
                const std::vector<std::pair<std::string, std::string>> &headers);
    // While /card waits: `gone` once the client hangs up.
    void WatchForHangUp(std::function<void()> gone);

  private:
    void Read();
    void Took(beast::error_code error);
    void Serve();
    void StartStream(const std::vector<std::pair<std::string, std::string>> &headers);
    void WriteNext();
    void WatchForEnd();
    void Drop();

    beast::tcp_stream stream_;
    std::shared_ptr<Hub> hub_;  // outlives its sessions, those that the end drops too
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;  // a body is read, unused
    bool keep_alive_ = false;
    bool streaming_ = false;
    std::deque<std::string> out_;  // a stream's text, waiting to be written
    size_t out_bytes_ = 0;
    bool writing_ = false;
    bool dropped_ = false;  // a stream's, once it is closed and has left the hub
    bool served_ = false;   // an allowed page's: counted among the kMostClients
    char discard_[512];
};

// What the streams share, on the server's thread alone.
class Hub {
  public:
    Hub(net::io_context *io, BridgeSettings settings)
        : io_(io),
          settings_(std::move(settings)),
          keep_alive_(std::make_unique<net::steady_timer>(*io)) {}

    const BridgeSettings &settings() const { return settings_; }
    net::io_context *io() { return io_; }
    const std::string &run() const { return run_; }
    size_t clients = 0;  // every connection
    size_t served = 0;   // those that an allowed request has made its own

    // A refusal said once for each origin and rule (`key`).
    void SayRefused(const std::string &who, const std::string &why, const std::string &key) {
        if (said_.size() < 100 && said_.insert(who + "\n" + key).second) {
            Say("preadcard-read: --serve: refused " + who + ": " + why);
        }
    }

    void Beat() {
        keep_alive_->expires_after(kKeepAlive);
        keep_alive_->async_wait([this](beast::error_code error) {
            if (!error && keep_alive_) {
                ForEachStream([](Session *s) { s->Push(": keep-alive\n\n"); });
                Beat();
            }
        });
    }

    // The server's end, once its thread has ended: what waits on the
    // io_context goes before it does.
    void Stop() {
        keep_alive_.reset();
        waiters_.clear();
        streams_.clear();
    }

    // The watch's event: kept, sent to every stream, and to /card's waiters.
    void Take(Sent event, bool card, const std::string &reader, std::string record) {
        history_.push_back(event);
        if (history_.size() > kKept) {
            history_.pop_front();
        }
        if (card) {
            lying_[reader] = {event, record};
            for (auto &waiter : waiters_) {
                waiter->done = true;
                waiter->session->Answer(http::status::ok, record, "application/json",
                                        waiter->headers);
                waiter->timer.cancel();
            }
            waiters_.clear();
        } else if (event.name == "removed" || event.name == "reader-removed") {
            lying_.erase(reader);
        } else if (event.name == "service-lost") {
            lying_.clear();
        }
        const std::string text = SseText(run_, event);
        ForEachStream([&text](Session *s) { s->Push(text); });
    }

    // A new stream: the events after `last` (an id of this run) where they
    // are kept, else a card event for each card lying on a reader now.
    void Join(const std::shared_ptr<Session> &session, const std::string &last_id) {
        streams_.insert(session);
        std::optional<uint64_t> last;
        const std::string ours = run_ + "-";
        if (last_id.rfind(ours, 0) == 0) {
            const std::string number = last_id.substr(ours.size());
            if (!number.empty() && number.size() < 20 &&
                number.find_first_not_of("0123456789") == std::string::npos) {
                last = std::stoull(number);
            }
        }
        if (last && (history_.empty() ? *last == 0 : *last + 1 >= history_.front().id)) {
            for (const Sent &event : history_) {
                if (event.id > *last) {
                    session->Push(SseText(run_, event));
                }
            }
            return;
        }
        for (const auto &lying : lying_) {
            session->Push(SseText(run_, lying.second.event));
        }
    }
    void Leave(Session *session) {
        for (auto it = streams_.begin(); it != streams_.end();) {
            it = it->get() == session ? streams_.erase(it) : ++it;
        }
    }

    // /card: a card lying there now, or the next within `seconds`.
    void WaitForCard(const std::shared_ptr<Session> &session, double seconds,
                     const std::vector<std::pair<std::string, std::string>> &headers) {
        if (!lying_.empty()) {
            session->Answer(http::status::ok, lying_.begin()->second.record, "application/json",
                            headers);
            return;
        }
        auto waiter = std::make_shared<Waiter>(*io_);
        waiter->session = session;
        waiter->headers = headers;
        waiters_.push_back(waiter);
        // A client that hangs up frees its place at once, not at the timeout.
        session->WatchForHangUp([this, weak = std::weak_ptr<Waiter>(waiter)] {
            const std::shared_ptr<Waiter> gone = weak.lock();
            if (!gone || gone->done) {
                return;
            }
            gone->done = true;
            waiters_.remove(gone);
            gone->timer.cancel();
            gone->session.reset();
        });
        waiter->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
        waiter->timer.async_wait([this, waiter](beast::error_code) {
            if (waiter->done) {
                return;
            }
            waiter->done = true;
            waiters_.remove(waiter);
            // No content, rather than 408, which Firefox sends again by itself.
            waiter->session->Answer(http::status::no_content, "", "", waiter->headers);
        });
    }

  private:
    struct Lying {
        Sent event;
        std::string record;
    };
    struct Waiter {
        explicit Waiter(net::io_context &io) : timer(io) {}
        net::steady_timer timer;
        std::shared_ptr<Session> session;
        std::vector<std::pair<std::string, std::string>> headers;
        bool done = false;
    };
    template <typename Each>
    void ForEachStream(Each each) {
        // A copy: a stream dropped on the way leaves the set.
        for (const auto &session :
             std::vector<std::shared_ptr<Session>>(streams_.begin(), streams_.end())) {
            each(session.get());
        }
    }

    net::io_context *io_;
    const BridgeSettings settings_;
    const std::string run_ = NewRun();
    std::set<std::string> said_;
    std::unique_ptr<net::steady_timer> keep_alive_;
    std::deque<Sent> history_;
    std::map<std::string, Lying> lying_;          // by reader
    std::set<std::shared_ptr<Session>> streams_;  // held until the client goes
    std::list<std::shared_ptr<Waiter>> waiters_;
};

Session::~Session() {
    --hub_->clients;
    if (served_) {
        --hub_->served;
    }
    if (streaming_) {
        hub_->Leave(this);
    }
}

void Session::Read() {
    parser_.emplace();
    parser_->eager(true);
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(4096);
    stream_.expires_after(kReadLimit);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->Took(error); });
}

void Session::Took(beast::error_code error) {
    if (error == http::error::end_of_stream || error == net::error::eof ||
        error == beast::error::timeout || error == net::error::connection_reset) {
        return;  // the client went
    }
    if (error == http::error::header_limit) {
        return Refuse(http::status::request_header_fields_too_large);
    }
    if (error == http::error::body_limit) {
        return Refuse(http::status::payload_too_large);
    }
    if (error) {
        return Refuse(http::status::bad_request);
    }
    Serve();
}

void Session::Serve() {
    const auto &request = parser_->get();
    keep_alive_ = request.keep_alive();
    // Two of a header that the rules read: which one a proxy or the rules
    // would take is not to be guessed (RFC 9112 for Host).
    for (const auto field : {http::field::host, http::field::origin}) {
        if (request.count(field) > 1) {
            return Refuse(http::status::bad_request);
        }
    }
    if (request.count("Sec-Fetch-Site") > 1) {
        return Refuse(http::status::bad_request);
    }
    BridgeRequest asked;
    asked.method = std::string(request.method_string());
    asked.target = std::string(request.target());
    asked.host = std::string(request[http::field::host]);
    asked.has_origin = request.find(http::field::origin) != request.end();
    asked.origin = std::string(request[http::field::origin]);
    asked.fetch_site = std::string(request["Sec-Fetch-Site"]);
    asked.private_network = std::string(request["Access-Control-Request-Private-Network"]);
    asked.request_method = std::string(request[http::field::access_control_request_method]);
    const Verdict verdict = Judge(asked, hub_->settings().rules);
    const auto &settings = hub_->settings();
    if (verdict.status == 421 || verdict.status == 403) {
        // Answered and closed: a stranger's page never holds a place.
        // Said once for each origin and rule (a page that tries a hundred
        // names is one line), the first name with it.
        const std::string rule = verdict.status == 421 ? "its Host is not the bridge's (421)"
                                 : asked.has_origin    ? "not an --allow-origin (403)"
                                                    : "a cross-site request with no Origin (403)";
        hub_->SayRefused(
            asked.has_origin ? "the origin " + Printable(asked.origin) : "a request with no Origin",
            rule + (verdict.status == 421 ? ": " + Printable(asked.host) : ""), rule);
        return Refuse(static_cast<http::status>(verdict.status));
    }
    if (!served_ && verdict.route != Route::kNone) {
        if (hub_->served >= kMostClients) {
            return Refuse(http::status::service_unavailable);
        }
        served_ = true;
        ++hub_->served;
    }
    switch (verdict.route) {
        case Route::kPreflight:
            return Answer(http::status::no_content, "", "", verdict.headers);
        case Route::kPage:
            return Answer(http::status::ok, settings.page, "text/html; charset=utf-8",
                          verdict.headers);
        case Route::kScript:
            return Answer(http::status::ok, settings.script, "text/javascript; charset=utf-8",
                          verdict.headers);
        case Route::kReaders: {
            std::string body;
            if (!settings.readers(&body)) {
                return Answer(http::status::service_unavailable, body, "application/json",
                              verdict.headers);
            }
            return Answer(http::status::ok, body, "application/x-ndjson", verdict.headers);
        }
        case Route::kEvents:
            return StartStream(verdict.headers);
        case Route::kCard: {
            const std::string prefix = "timeout=";
            std::optional<double> seconds;
            if (verdict.query.rfind(prefix, 0) == 0) {
                seconds = ParsePlainDecimal(verdict.query.substr(prefix.size()), kMostCardWait);
            } else if (verdict.query.empty()) {
                seconds = 0;
            }
            if (!seconds) {
                return Answer(http::status::bad_request,
                              "{\"error\":\"timeout is a number of seconds from 0 to 300\"}\n",
                              "application/json", verdict.headers);
            }
            keep_alive_ = false;
            hub_->WaitForCard(shared_from_this(), *seconds, verdict.headers);
            return;
        }
        case Route::kNone:
            break;
    }
    Answer(static_cast<http::status>(verdict.status), "", "", verdict.headers);
}

void Session::Answer(http::status status, std::string body, const std::string &type,
                     const std::vector<std::pair<std::string, std::string>> &headers) {
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "preadcard-read");
    response->set(http::field::cache_control, "no-store");
    response->set("X-Content-Type-Options", "nosniff");
    if (status == http::status::ok && type.rfind("text/html", 0) == 0) {
        response->set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
        response->set("Referrer-Policy", "no-referrer");
    }
    if (status == http::status::method_not_allowed) {
        response->set(http::field::allow, "GET");
    }
    if (!type.empty()) {
        response->set(http::field::content_type, type);
    }
    for (const auto &header : headers) {
        response->set(header.first, header.second);
    }
    if (body.empty() && status != http::status::no_content && status != http::status::ok) {
        body = std::string(http::obsolete_reason(status)) + "\n";
        response->set(http::field::content_type, "text/plain; charset=utf-8");
    }
    response->body() = std::move(body);
    response->keep_alive(keep_alive_);
    response->prepare_payload();
    stream_.expires_after(kReadLimit);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, size_t) {
                          if (!error && self->keep_alive_) {
                              self->Read();
                          } else {
                              beast::error_code ignored;
                              self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          }
                      });
}

void Session::Refuse(http::status status) {
    keep_alive_ = false;
    Answer(status, "", "", {});
}

void Session::StartStream(const std::vector<std::pair<std::string, std::string>> &headers) {
    std::string head =
        "HTTP/1.1 200 OK\r\nServer: preadcard-read\r\n"
        "Content-Type: text/event-stream; charset=utf-8\r\n"
        "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
        "Connection: close\r\n";
    for (const auto &header : headers) {
        head += header.first + ": " + header.second + "\r\n";
    }
    head += "\r\n";
    const auto &request = parser_->get();
    const std::string last(request["Last-Event-ID"]);
    streaming_ = true;
    stream_.expires_never();
    Push(head + "retry: 1000\n\n");
    hub_->Join(shared_from_this(), last);
    WatchForEnd();
}

void Session::WatchForHangUp(std::function<void()> gone) {
    stream_.expires_never();
    stream_.socket().async_read_some(
        net::buffer(discard_), [self = shared_from_this(), gone](beast::error_code error, size_t) {
            if (error) {
                gone();
            } else {
                self->WatchForHangUp(gone);  // what it sends meanwhile is thrown away
            }
        });
}

// A stream's client says nothing more: what it sends is thrown away, and
// its end (or a reset) drops the stream.
void Session::WatchForEnd() {
    stream_.socket().async_read_some(net::buffer(discard_),
                                     [self = shared_from_this()](beast::error_code error, size_t) {
                                         if (error) {
                                             self->Drop();
                                         } else {
                                             self->WatchForEnd();
                                         }
                                     });
}

// Once only. The text that a write is sending stays until that write's
// end, which may already be on its way, successful, and finds the stream
// dropped.
void Session::Drop() {
    if (dropped_) {
        return;
    }
    dropped_ = true;
    beast::error_code ignored;
    stream_.socket().close(ignored);
    out_.erase(out_.begin() + (writing_ ? 1 : 0), out_.end());
    out_bytes_ = 0;
    hub_->Leave(this);
}

void Session::Push(const std::string &text) {
    if (dropped_) {
        return;
    }
    if (out_bytes_ + text.size() > kSlowClientBytes) {
        return Drop();  // it stopped reading: dropped, not waited for
    }
    out_.push_back(text);
    out_bytes_ += text.size();
    if (!writing_) {
        WriteNext();
    }
}

void Session::WriteNext() {
    if (out_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    net::async_write(stream_.socket(), net::buffer(out_.front()),
                     [self = shared_from_this()](beast::error_code error, size_t) {
                         if (error || self->dropped_) {
                             self->writing_ = false;
                             self->Drop();
                             return;
                         }
                         self->out_bytes_ -= self->out_.front().size();
                         self->out_.pop_front();
                         self->WriteNext();
                     });
}

class Server : public BridgeServer {
  public:
    explicit Server(BridgeSettings settings)
        : work_(net::make_work_guard(io_)),
          acceptor_(io_),
          hub_(std::make_shared<Hub>(&io_, std::move(settings))) {}
    ~Server() override {
        work_.reset();
        io_.stop();
        thread_.reset();  // joined: from here on, this thread alone
        beast::error_code ignored;
        acceptor_.close(ignored);
        pause_.cancel();
        hub_->Stop();
    }

    bool Listen(std::string *why) {
        const ListenAddress &address = hub_->settings().address;
        beast::error_code error;
        const tcp::endpoint endpoint(net::ip::make_address(address.host, error),
                                     static_cast<unsigned short>(address.port));
        if (!error) {
            acceptor_.open(endpoint.protocol(), error);
        }
        if (!error) {
#if defined(_WIN32)
            // SO_REUSEADDR there lets a second process take the port: this
            // one is the bridge's alone, so that a second bridge fails (8).
            acceptor_.set_option(
                net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), error);
#else
            acceptor_.set_option(net::socket_base::reuse_address(true), error);
#endif
            acceptor_.bind(endpoint, error);
        }
        if (!error) {
            acceptor_.listen(net::socket_base::max_listen_connections, error);
        }
        if (error) {
            *why = "cannot listen on " + address.host + " port " + std::to_string(address.port) +
                   ": " + error.message();
            return false;
        }
        Accept();
        hub_->Beat();
        thread_.emplace(this);
        return true;
    }

    void Run() {
        io_.run();
    }

    void Publish(const WatchEvent &event) override {
        Sent sent{event.serial, EventName(event.kind), WithoutNewline(EventJson(event))};
        const bool card = event.kind == WatchEvent::kCard;
        std::string record =
            card ? FormatRecord(RecordFormat::kJson, RecordOf(event.info, event.port, event.time))
                 : "";
        net::post(io_, [hub = hub_, sent = std::move(sent), card, reader = event.reader,
                        record = std::move(record)]() mutable {
            hub->Take(std::move(sent), card, reader, WithoutNewline(std::move(record)) + "\n");
        });
    }

  private:
    void Accept() {
        acceptor_.async_accept(io_, [this](beast::error_code error, tcp::socket socket) {
            if (error == net::error::operation_aborted) {
                return;
            }
            if (error) {
                // Out of descriptors, say: a pause, not a loop that takes a core.
                pause_.expires_after(kAcceptPause);
                pause_.async_wait([this](beast::error_code waited) {
                    if (waited != net::error::operation_aborted) {
                        Accept();
                    }
                });
                return;
            }
            ++hub_->clients;
            auto session = std::make_shared<Session>(std::move(socket), hub_);
            if (hub_->clients > kMostConnections) {
                session->Refuse(http::status::service_unavailable);
            } else {
                session->Start();
            }
            Accept();
        });
    }

    net::io_context io_{1};
    net::executor_work_guard<net::io_context::executor_type> work_;
    tcp::acceptor acceptor_;
    net::steady_timer pause_{io_};
    std::shared_ptr<Hub> hub_;
    std::optional<Thread> thread_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<BridgeServer> StartBridge(BridgeSettings settings, std::string *why) {
    auto server = std::make_unique<Server>(std::move(settings));
    if (!server->Listen(why)) {
        return nullptr;
    }
    return server;
}

}  // namespace zelvik
