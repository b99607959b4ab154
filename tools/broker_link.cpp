#include "tools/broker_link.h"

#include <MQTTAsync.h>

#include <chrono>
#include <thread>
#include <utility>

namespace zelvik {

namespace {

constexpr int kKeepAliveSeconds = 20;  // a dead link is found within some 30 s
constexpr int kConnectTimeoutSeconds = 10;
constexpr int kDisconnectMs = 1000;
const char kOffline[] = "offline";

void OnConnected(void *context, MQTTAsync_successData *) {
    static_cast<BrokerLink *>(context)->Happened(BrokerHappening(BrokerHappening::kConnected));
}

void OnRefused(void *context, MQTTAsync_failureData *failure) {
    auto *link = static_cast<BrokerLink *>(context);
    BrokerHappening happening(BrokerHappening::kRefused);
    happening.code = failure ? failure->code : MQTTASYNC_FAILURE;
    happening.words = link->TlsWords();
    if (happening.words.empty() && failure && failure->message) {
        happening.words = failure->message;
    }
    link->Happened(happening);
}

void OnLost(void *context, char *cause) {
    BrokerHappening happening(BrokerHappening::kLost);
    happening.words = cause ? cause : "";
    static_cast<BrokerLink *>(context)->Happened(happening);
    MQTTAsync_free(cause);
}

void OnAcked(void *context, MQTTAsync_successData *) {
    auto *sent = static_cast<BrokerLink::Sent *>(context);
    sent->link->Settled(sent, BrokerHappening::kAcked);
}

void OnNotAcked(void *context, MQTTAsync_failureData *) {
    auto *sent = static_cast<BrokerLink::Sent *>(context);
    sent->link->Settled(sent, BrokerHappening::kNotAcked);
}

int OnTlsError(const char *text, size_t length, void *context) {
    static_cast<BrokerLink *>(context)->TlsSaid(std::string(text, length));
    return 0;
}

// The arrival of a message: never, as the link subscribes to nothing.
int OnMessage(void *, char *topic, int, MQTTAsync_message *message) {
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topic);
    return 1;
}

}  // namespace

BrokerLink::BrokerLink(BrokerSettings settings, std::function<void()> wake)
    : settings_(std::move(settings)), wake_(std::move(wake)) {}

BrokerLink::~BrokerLink() {
    Drop();
}

bool BrokerLink::Connect(std::string *why) {
    Drop();
    {
        std::lock_guard<Lock> hold(lock_);
        tls_words_.clear();
    }
    MQTTAsync client = nullptr;
    int rc = MQTTAsync_create(&client, settings_.uri.c_str(), settings_.client_id.c_str(),
                              MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTASYNC_SUCCESS) {
        *why = MQTTAsync_strerror(rc);
        return false;
    }
    client_ = client;
    MQTTAsync_setCallbacks(client, this, OnLost, OnMessage, nullptr);
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = settings_.will_topic.c_str();
    will.message = kOffline;
    will.retained = 1;
    will.qos = 1;
    MQTTAsync_SSLOptions tls = MQTTAsync_SSLOptions_initializer;
    tls.enableServerCertAuth = 1;
    tls.verify = 1;  // the certificate's name is the host's
    tls.trustStore = settings_.ca_file.empty() ? nullptr : settings_.ca_file.c_str();
    tls.keyStore = settings_.cert_file.empty() ? nullptr : settings_.cert_file.c_str();
    tls.privateKey = settings_.key_file.empty() ? nullptr : settings_.key_file.c_str();
    tls.ssl_error_cb = OnTlsError;
    tls.ssl_error_context = this;
    MQTTAsync_connectOptions options = MQTTAsync_connectOptions_initializer;
    options.keepAliveInterval = kKeepAliveSeconds;
    options.cleansession = 1;
    options.connectTimeout = kConnectTimeoutSeconds;
    options.will = &will;
    options.ssl = settings_.tls ? &tls : nullptr;
    options.username = settings_.user.empty() ? nullptr : settings_.user.c_str();
    options.password = settings_.user.empty() ? nullptr : settings_.password.c_str();
    options.onSuccess = OnConnected;
    options.onFailure = OnRefused;
    options.context = this;
    rc = MQTTAsync_connect(client, &options);
    if (rc != MQTTASYNC_SUCCESS) {
        *why = MQTTAsync_strerror(rc);
        Drop();
        return false;
    }
    return true;
}

bool BrokerLink::Publish(const std::string &topic, const std::string &payload, bool retained,
                         uint64_t tag, std::string *why) {
    if (client_ == nullptr) {
        *why = "not connected";
        return false;
    }
    auto sent = std::make_unique<Sent>(Sent{this, tag});
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    response.onSuccess = OnAcked;
    response.onFailure = OnNotAcked;
    response.context = sent.get();
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char *>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = 1;
    message.retained = retained ? 1 : 0;
    Sent *known = sent.release();
    {
        std::lock_guard<Lock> hold(lock_);  // known before its callback can come
        in_flight_.insert(known);
    }
    const int rc = MQTTAsync_sendMessage(client_, topic.c_str(), &message, &response);
    if (rc != MQTTASYNC_SUCCESS) {
        std::lock_guard<Lock> hold(lock_);
        in_flight_.erase(known);
        delete known;
        *why = MQTTAsync_strerror(rc);
        return false;
    }
    return true;
}

void BrokerLink::Disconnect() {
    if (client_ != nullptr && connected_) {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        options.timeout = kDisconnectMs;
        if (MQTTAsync_disconnect(client_, &options) == MQTTASYNC_SUCCESS) {
            // Until it is gone, for at most its timeout (and a little).
            for (int waited = 0; MQTTAsync_isConnected(client_) && waited < kDisconnectMs + 200;
                 waited += 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
}

void BrokerLink::Drop() {
    connected_ = false;
    if (client_ == nullptr) {
        return;
    }
    MQTTAsync client = client_;
    client_ = nullptr;
    MQTTAsync_destroy(&client);
    std::lock_guard<Lock> hold(lock_);
    // What never settled is kept until the link goes: a late callback
    // finds it there.
    for (Sent *sent : in_flight_) {
        unsettled_.emplace_back(sent);
    }
    in_flight_.clear();
    happened_.clear();
}

std::vector<BrokerHappening> BrokerLink::Take() {
    std::vector<BrokerHappening> taken;
    {
        std::lock_guard<Lock> hold(lock_);
        taken.swap(happened_);
    }
    for (const BrokerHappening &happening : taken) {
        if (happening.kind == BrokerHappening::kConnected) {
            connected_ = true;
        } else if (happening.kind == BrokerHappening::kLost ||
                   happening.kind == BrokerHappening::kRefused) {
            connected_ = false;
        }
    }
    return taken;
}

void BrokerLink::Happened(BrokerHappening happening) {
    {
        std::lock_guard<Lock> hold(lock_);
        happened_.push_back(std::move(happening));
    }
    wake_();
}

void BrokerLink::Settled(Sent *sent, BrokerHappening::Kind kind) {
    {
        std::lock_guard<Lock> hold(lock_);
        if (in_flight_.erase(sent) == 0) {
            return;  // of a connection dropped: kept in unsettled_
        }
        BrokerHappening happening(kind);
        happening.tag = sent->tag;
        happened_.push_back(happening);
        delete sent;
    }
    wake_();
}

void BrokerLink::TlsSaid(const std::string &words) {
    std::lock_guard<Lock> hold(lock_);
    if (tls_words_.empty()) {
        tls_words_ = words;
    }
}

std::string BrokerLink::TlsWords() {
    std::lock_guard<Lock> hold(lock_);
    return tls_words_;
}

}  // namespace zelvik
