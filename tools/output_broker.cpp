// --publish mqtt://HOST[:PORT]/PREFIX: every event to the site's MQTT
// broker, at QoS 1, from the spool: an event leaves the spool only when
// the broker has acknowledged it, so that none is lost across an outage, a
// restart or a crash. PREFIX/DESK/status says "online" while the desk is
// connected and "offline" (its last will) when it is not.
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "tools/broker_link.h"
#include "tools/console.h"
#include "tools/delivery.h"
#include "tools/mqtt_url.h"
#include "tools/net_probe.h"
#include "tools/output.h"
#include "tools/secret_file.h"
#include "tools/spool.h"
#include "tools/status.h"
#include "tools/threads.h"

namespace zelvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kWindow = 100;                      // events in flight at once
constexpr auto kEndWait = std::chrono::seconds(2);   // for the acknowledgements due at the end
constexpr auto kTagFresh = std::chrono::seconds(5);  // a card's tag, sent no later
constexpr uint64_t kOfflineTag = UINT64_MAX;         // the last "offline" (events' ids are below)
constexpr auto kSettled = std::chrono::seconds(10);  // a connection that lasted is back

struct BrokerPlan {
    MqttUrl url;
    std::string text;  // the URL as given, for standard error
    BrokerSettings link;
    bool discovery = false;
    std::string desk;
};

// The broker's refusal in words: its CONNACK code, or, where the
// connection itself failed, why (found by a connection of our own).
std::string Refusal(const BrokerPlan &plan, const BrokerHappening &refused) {
    if (refused.reason >= 0x80) {  // MQTT 5's CONNACK
        return "the broker refused the connection: " + refused.words;
    }
    switch (refused.code) {
        case 1:
            return "the broker does not speak MQTT 3.1.1";
        case 2:
            return "the broker refused the client id " + plan.link.client_id;
        case 3:
            return "the broker is unavailable";
        case 4:
            return "bad user name or password";
        case 5:
            return "not authorised";
        default:
            break;
    }
    const std::string why =
        WhyUnreachable(plan.url.host, plan.url.port, TlsProbe{plan.url.tls, plan.link.ca_file});
    if (!why.empty()) {
        return why;
    }
    return refused.words.empty() ? "the connection failed" : refused.words;
}

// Home Assistant's MQTT tag scanner for this desk, retained under
// homeassistant/tag/: each card laid is a scanned tag with its UID.
std::string DiscoveryTopic(const std::string &desk) {
    std::string object = "zelvik_";
    for (const char c : desk) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        object += plain ? c : '_';
    }
    return "homeassistant/tag/" + object + "/config";
}

std::string DiscoveryConfig(const BrokerPlan &plan, const std::string &tag_topic) {
    nlohmann::ordered_json config;
    config["topic"] = tag_topic;
    config["value_template"] = "{{ value_json.uid }}";
    config["device"]["identifiers"] = nlohmann::ordered_json::array({"zelvik_" + plan.desk});
    config["device"]["name"] = "Zelvik " + plan.desk;
    config["device"]["model"] = "preadcard-read";
    return config.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class BrokerRoad : public Output {
  public:
    BrokerRoad(BrokerPlan plan, std::shared_ptr<Spool> spool)
        : plan_(std::move(plan)),
          topics_(plan_.url.prefix + "/" + plan_.desk),
          spool_(std::move(spool)),
          link_(plan_.link, [this] { Wake(); }),
          outage_("--publish: the broker " + plan_.text),
          consumer_(spool_->Join("mqtt", [this] { Wake(); })),
          sent_(spool_->Place(consumer_)),
          thread_(this) {}
    ~BrokerRoad() override { End(); }

    bool Take(const WatchEvent &event) override {
        if (!spool_->Keep(event)) {
            return true;
        }
        if (plan_.discovery && event.kind == WatchEvent::kCard) {
            std::lock_guard<Lock> hold(lock_);
            tags_.push_back({Clock::now(), CompactUid(event.info.uid, event.info.uid_length)});
            changed_.Notify();
        }
        return true;
    }

    void End() override {
        {
            std::lock_guard<Lock> hold(lock_);
            if (ending_) {
                return;
            }
            ending_ = true;
            changed_.Notify();
        }
        thread_.Join();
    }

    // The road's thread: connects, and sends what the spool holds, in order.
    void Run() {
        Clock::time_point retry = Clock::now();
        bool connecting = false;
        while (!Ending()) {
            if (!link_.Connected() && !connecting && Clock::now() >= retry) {
                connecting = Connect(&retry);
            }
            for (const BrokerHappening &happening : link_.Take()) {
                connecting = connecting && happening.kind != BrokerHappening::kConnected &&
                             happening.kind != BrokerHappening::kRefused;
                Took(happening, &retry);
            }
            Flush();
            SendTags();
            if (link_.Connected() && Clock::now() >= held_until_) {
                Send();
            }
            Settle();
            std::lock_guard<Lock> hold(lock_);
            if (!ending_ && !woken_) {
                // Connected, the thread sleeps until something happens
                // (Paho's callbacks and new events wake it), or until a
                // time of its own: a denial's backoff over, a connection
                // lasted, a tag gone stale.
                const auto until =
                    link_.Connected()
                        ? std::chrono::ceil<std::chrono::milliseconds>(NextTime() - Clock::now())
                    : connecting
                        ? std::chrono::milliseconds(1000)
                        : std::chrono::ceil<std::chrono::milliseconds>(retry - Clock::now());
                changed_.WaitFor(&lock_, std::max(until, std::chrono::milliseconds(1)));
            }
            woken_ = false;
        }
        Finish();
    }

  private:
    static std::string CompactUid(const uint8_t *uid, int32_t length) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string text;
        for (int32_t i = 0; i < length && i < 10; ++i) {
            text += kHex[uid[i] >> 4];
            text += kHex[uid[i] & 15];
        }
        return text;
    }

    void Wake() {
        std::lock_guard<Lock> hold(lock_);
        woken_ = true;
        changed_.Notify();
    }
    bool Ending() {
        std::lock_guard<Lock> hold(lock_);
        return ending_;
    }

    // Begins a connection; false (and the next try set) where it cannot.
    bool Connect(Clock::time_point *retry) {
        std::string why;
        if (link_.Connect(&why)) {
            return true;
        }
        outage_.Away(why);
        *retry = Clock::now() + backoff_.Next();
        return false;
    }

    void Took(const BrokerHappening &happening, Clock::time_point *retry) {
        switch (happening.kind) {
            case BrokerHappening::kConnected:
                return Connected();
            case BrokerHappening::kRefused:
                outage_.Away(Refusal(plan_, happening));
                link_.Drop();
                *retry = Clock::now() + backoff_.Next();
                return;
            case BrokerHappening::kLost:
                // A connection that was back and is lost is said by the try
                // that follows, with its own reason (Connection refused, a
                // timeout), so that a broker's restart is one line; one
                // that the broker closed at once is said now.
                if (!proven_) {
                    outage_.Away("the broker closed the connection" +
                                 (happening.words.empty() ? "" : ": " + happening.words));
                }
                link_.Drop();
                *retry = Clock::now() + backoff_.Next();
                return;
            case BrokerHappening::kAcked:
                Proven();
                return Acked(happening.tag);
            case BrokerHappening::kDenied:
                return Denied(happening);
            case BrokerHappening::kNotAcked:
                // Sent again, with all after it, on the next connection.
                link_.Drop();
                *retry = Clock::now() + backoff_.Next();
                return;
        }
    }

    // A connection is back once the broker has taken a publish on it, or it
    // has lasted: one that the broker closes at once (as RabbitMQ does
    // after a denied publish) keeps the backoff growing.
    void Connected() {
        connected_at_ = Clock::now();
        proven_ = false;
        held_until_ = Clock::time_point();
        Flush();
        in_flight_.clear();
        sent_ = spool_->Place(consumer_);
        std::string why;
        link_.Publish(topics_ + "/status", "online", true, 0, &why);
        if (plan_.discovery) {
            link_.Publish(DiscoveryTopic(plan_.desk), DiscoveryConfig(plan_, topics_ + "/tag"),
                          true, 0, &why);
        }
    }

    // Connected: the next time that the thread has something of its own
    // to do.
    Clock::time_point NextTime() const {
        Clock::time_point next = Clock::now() + std::chrono::minutes(10);
        if (held_until_ > Clock::now()) {
            next = std::min(next, held_until_);
        }
        if (!proven_) {
            next = std::min(next, connected_at_ + kSettled);
        }
        if (!tags_.empty()) {
            next = std::min(next, tags_.front().seen + kTagFresh);
        }
        return next;
    }

    void Proven() {
        if (!proven_ && !denied_) {
            proven_ = true;
            outage_.Back();
            backoff_.Reset();
        }
    }

    // A connection that has lasted is back, unless the broker is denying.
    void Settle() {
        if (link_.Connected() && !proven_ && Clock::now() - connected_at_ >= kSettled) {
            Proven();
        }
    }

    // The broker said no to a publish (MQTT 5): the event stays in the
    // spool, and it and all after it are sent again after the backoff.
    void Denied(const BrokerHappening &happening) {
        Flush();
        if (in_flight_.count(happening.tag) == 0) {
            if (!status_denied_said_) {  // the status, a tag: never kept, said once
                Say("preadcard-read: --publish: the broker " + plan_.text + " refused " + topics_ +
                    "/status: " + happening.words);
                status_denied_said_ = true;
            }
            return;
        }
        outage_.Away("the broker refused " + topics_ + "/events: " + happening.words);
        denied_ = true;
        proven_ = false;
        in_flight_.clear();
        sent_ = spool_->Place(consumer_);
        held_until_ = Clock::now() + backoff_.Next();
    }

    // The spool's next events, up to the window.
    void Send() {
        SpoolEntry entry;
        while (in_flight_.size() < kWindow && spool_->Next(sent_, &entry)) {
            std::string why;
            if (!link_.Publish(topics_ + "/events", entry.payload, false, entry.id, &why)) {
                return;  // the link is going: its loss comes next
            }
            in_flight_[entry.id] = {entry.through, false};
            sent_ = entry.through;
        }
    }

    // The live cards' tags for Home Assistant, never kept: a tag scanned
    // while the broker was away must not open a door when it is back.
    void SendTags() {
        std::deque<Tag> tags;
        {
            std::lock_guard<Lock> hold(lock_);
            while (!tags_.empty() && Clock::now() - tags_.front().seen > kTagFresh) {
                tags_.pop_front();
            }
            if (link_.Connected()) {
                tags.swap(tags_);
            }
        }
        for (const Tag &tag : tags) {
            std::string why;
            link_.Publish(topics_ + "/tag", nlohmann::json({{"uid", tag.uid}}).dump(), false, 0,
                          &why);
        }
    }

    // The spool's place moves over every event acknowledged in order.
    void Acked(uint64_t id) {
        const auto found = in_flight_.find(id);
        if (found == in_flight_.end()) {
            return;  // the status, a tag, or an event of a connection before
        }
        found->second.acked = true;
        if (denied_) {
            denied_ = false;  // taken again
            Proven();
        }
        uint64_t through = 0;
        while (!in_flight_.empty() && in_flight_.begin()->second.acked) {
            through = in_flight_.begin()->second.through;
            in_flight_.erase(in_flight_.begin());
        }
        if (through != 0) {
            acked_through_ = through;  // kept by Flush, once for all that came together
        }
    }

    // The place moves over what was acknowledged: one synced write for a
    // whole batch of acknowledgements, not one each.
    void Flush() {
        if (acked_through_ != 0) {
            spool_->Delivered(consumer_, acked_through_);
            acked_through_ = 0;
        }
    }

    // The end: what is in flight acknowledged (for a while), "offline" told.
    void Finish() {
        if (!link_.Connected()) {
            return;
        }
        AwaitAck(0, Clock::now() + kEndWait);
        std::string why;
        if (link_.Publish(topics_ + "/status", "offline", true, kOfflineTag, &why)) {
            AwaitAck(kOfflineTag, Clock::now() + kEndWait);
        }
        link_.Disconnect();
        link_.Drop();
    }

    // Until the publish `tag` is acknowledged (0: every event in flight),
    // the link lost, or `until`.
    void AwaitAck(uint64_t tag, Clock::time_point until) {
        bool acked = tag == 0 && in_flight_.empty();
        while (!acked && link_.Connected() && Clock::now() < until) {
            for (const BrokerHappening &happening : link_.Take()) {
                if (happening.kind == BrokerHappening::kAcked) {
                    Acked(happening.tag);
                    acked = acked || (tag != 0 && happening.tag == tag);
                }
            }
            Flush();
            acked = acked || (tag == 0 && in_flight_.empty());
            std::lock_guard<Lock> hold(lock_);
            if (!acked && !woken_) {
                changed_.WaitFor(&lock_, std::chrono::milliseconds(50));
            }
            woken_ = false;
        }
    }

    struct InFlight {
        uint64_t through;
        bool acked;
    };

    const BrokerPlan plan_;
    const std::string topics_;  // PREFIX/DESK
    std::shared_ptr<Spool> spool_;
    BrokerLink link_;
    Outage outage_;
    Backoff backoff_;
    const int consumer_;
    uint64_t sent_;               // the last id sent on this connection
    uint64_t acked_through_ = 0;  // acknowledged in order, not yet kept (Flush)
    Clock::time_point connected_at_;
    bool proven_ = false;  // the connection is back (Proven)
    bool denied_ = false;  // the broker said no to the first event in flight
    bool status_denied_said_ = false;
    Clock::time_point held_until_;  // no event sent before, after a denial
    std::map<uint64_t, InFlight> in_flight_;
    Lock lock_;
    Signal changed_;
    bool ending_ = false;  // under lock_
    bool woken_ = false;
    struct Tag {
        Clock::time_point seen;
        std::string uid;  // "04A21BC3"
    };
    std::deque<Tag> tags_;  // under lock_
    Thread thread_;         // last: it starts once the rest is made
};

class BrokerSetupImpl : public OutputSetup {
  public:
    BrokerSetupImpl(CLI::App *app, const Common &common) : common_(common) {
        publish_ = app->add_option("--publish", url_,
                                   "with --watch: every event to the MQTT broker at URL, "
                                   "mqtt://HOST[:PORT]/PREFIX or mqtts://... for TLS, kept in "
                                   "the spool until the broker has it")
                       ->type_name("URL")
                       ->needs(common.watch);
        app->add_option("--mqtt-user", plan_.link.user, "the broker's user name")
            ->type_name("USER")
            ->needs(publish_);
        password_ =
            app->add_option("--mqtt-password-file", password_file_,
                            "the broker's password: FILE's content, a trailing newline left out")
                ->type_name("FILE")
                ->needs(publish_);
        app->add_option("--mqtt-ca", plan_.link.ca_file,
                        "the CAs (PEM) that the broker's certificate is checked against (the "
                        "system's by default)")
            ->type_name("FILE")
            ->needs(publish_);
        auto *cert = app->add_option("--mqtt-cert", plan_.link.cert_file,
                                     "this desk's certificate (PEM), for a broker that asks")
                         ->type_name("FILE")
                         ->needs(publish_);
        app->add_option("--mqtt-key", plan_.link.key_file, "the private key of --mqtt-cert (PEM)")
            ->type_name("FILE")
            ->needs(cert);
        app->add_option("--mqtt-version", version_,
                        "the MQTT version spoken: 5 (by default), or 3.1.1 for an old broker, "
                        "which cannot tell the desk that it denied a publish")
            ->type_name("VERSION")
            ->needs(publish_);
        app->add_flag("--ha-discovery", plan_.discovery,
                      "also publish Home Assistant's discovery of a tag scanner for this desk: "
                      "each card laid is a scanned tag")
            ->needs(publish_);
    }

    std::string Check() override {
        asked_ = publish_->count() > 0;
        if (!asked_) {
            return "";
        }
        plan_.text = url_;
        if (version_ != "5" && version_ != "3.1.1") {
            return "--mqtt-version: VERSION is 5 or 3.1.1, not \"" + version_ + "\"";
        }
        plan_.link.version = version_ == "5" ? 5 : 4;
        if (const std::string wrong = ParseMqttUrl(url_, &plan_.url); !wrong.empty()) {
            return "--publish: " + wrong;
        }
        if (password_->count() > 0) {
            if (plan_.link.user.empty()) {
                return "--mqtt-password-file: give --mqtt-user too";
            }
            std::string why;
            if (!ReadSecretFile(password_file_, &plan_.link.password, &why)) {
                return "--mqtt-password-file: " + why;
            }
        }
        for (const std::string *file :
             {&plan_.link.ca_file, &plan_.link.cert_file, &plan_.link.key_file}) {
            if (!file->empty() && !std::ifstream(*file)) {
                return "--publish: cannot read " + *file;
            }
        }
        if (!plan_.url.tls && (!plan_.link.ca_file.empty() || !plan_.link.cert_file.empty())) {
            return "--mqtt-ca, --mqtt-cert: the URL is mqtt://, which has no TLS; use mqtts://";
        }
        return "";
    }

    std::unique_ptr<Output> Make(int *status) override {
        if (!asked_) {
            return nullptr;
        }
        std::string why;
        std::shared_ptr<Spool> spool = SharedSpool(common_.spool, &why);
        if (!spool) {
            Say("preadcard-read: --publish: the spool cannot be used: " + why);
            *status = kSpoolFailed;
            return nullptr;
        }
        plan_.desk = common_.spool.desk;
        plan_.link.uri = PahoUri(plan_.url);
        plan_.link.tls = plan_.url.tls;
        // The desk's name and its spool's stream: two desks of one name (a
        // copied configuration, two machines of one name) each keep their
        // own session rather than take each other's. The topics stay the
        // desk's.
        plan_.link.client_id = "preadcard-" + plan_.desk + "-" + spool->Stream().substr(0, 12);
        plan_.link.will_topic = plan_.url.prefix + "/" + plan_.desk + "/status";
        return std::make_unique<BrokerRoad>(plan_, std::move(spool));
    }

  private:
    const Common &common_;
    CLI::Option *publish_ = nullptr;  // until Check: the app is gone by Make
    CLI::Option *password_ = nullptr;
    bool asked_ = false;
    std::string url_;
    std::string version_ = "5";
    std::string password_file_;
    BrokerPlan plan_;
};

}  // namespace

std::unique_ptr<OutputSetup> BrokerSetup(CLI::App *app, const Common &common) {
    return std::make_unique<BrokerSetupImpl>(app, common);
}

}  // namespace zelvik
