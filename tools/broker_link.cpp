#include "tools/broker_link.h"

#include <MQTTAsync.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <utility>

namespace zelvik {

namespace {

constexpr int kKeepAliveSeconds = 20;  // a dead link is found within some 30 s
constexpr int kConnectTimeoutSeconds = 10;
constexpr int kDisconnectMs = 1000;
const char kOffline[] = "offline";

// MQTT 5's reason code in words, as Paho names it: "not authorized".
std::string ReasonWords(int reason) {
    std::string words = MQTTReasonCode_toString(static_cast<MQTTReasonCodes>(reason));
    if (!words.empty()) {
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    }
    return words;
}

void OnConnected(void *context, MQTTAsync_successData *) {
    static_cast<BrokerLink *>(context)->Happened(BrokerHappening(BrokerHappening::kConnected));
}

void OnConnected5(void *context, MQTTAsync_successData5 *) {
    OnConnected(context, nullptr);
}

void Refused(BrokerLink *link, int code, int reason, const char *message) {
    BrokerHappening happening(BrokerHappening::kRefused);
    happening.code = code;
    happening.reason = reason;
    happening.words =
        reason >= MQTTREASONCODE_UNSPECIFIED_ERROR ? ReasonWords(reason) : link->TlsWords();
    if (happening.words.empty() && message) {
        happening.words = message;
    }
    link->Happened(happening);
}

void OnRefused(void *context, MQTTAsync_failureData *failure) {
    Refused(static_cast<BrokerLink *>(context), failure ? failure->code : MQTTASYNC_FAILURE, 0,
            failure ? failure->message : nullptr);
}

// Paho gives MQTT 5's CONNACK reason code as the failure's code.
void OnRefused5(void *context, MQTTAsync_failureData5 *failure) {
    const int code = failure ? failure->code : MQTTASYNC_FAILURE;
    int reason = failure ? failure->reasonCode : 0;
    if (reason == 0 && code >= MQTTREASONCODE_UNSPECIFIED_ERROR) {
        reason = code;
    }
    Refused(static_cast<BrokerLink *>(context), code, reason, failure ? failure->message : nullptr);
}

void OnLost(void *context, char *cause) {
    BrokerHappening happening(BrokerHappening::kLost);
    happening.words = cause ? cause : "";
    static_cast<BrokerLink *>(context)->Happened(happening);
    MQTTAsync_free(cause);
}

void OnAcked(void *context, MQTTAsync_successData *) {
    auto *sent = static_cast<BrokerLink::Sent *>(context);
    sent->link->Settled(sent, BrokerHappening(BrokerHappening::kAcked));
}

void OnNotAcked(void *context, MQTTAsync_failureData *) {
    auto *sent = static_cast<BrokerLink::Sent *>(context);
    sent->link->Settled(sent, BrokerHappening(BrokerHappening::kNotAcked));
}

// MQTT 5: a PUBACK whose reason code is 0x80 or more is the broker's no.
void Acked5(BrokerLink::Sent *sent, int reason) {
    BrokerHappening happening(reason >= MQTTREASONCODE_UNSPECIFIED_ERROR ? BrokerHappening::kDenied
                                                                         : BrokerHappening::kAcked);
    if (happening.kind == BrokerHappening::kDenied) {
        happening.reason = reason;
        happening.words = ReasonWords(reason);
    }
    sent->link->Settled(sent, happening);
}

void OnAcked5(void *context, MQTTAsync_successData5 *response) {
    Acked5(static_cast<BrokerLink::Sent *>(context), response ? response->reasonCode : 0);
}

void OnNotAcked5(void *context, MQTTAsync_failureData5 *failure) {
    auto *sent = static_cast<BrokerLink::Sent *>(context);
    if (failure && failure->reasonCode >= MQTTREASONCODE_UNSPECIFIED_ERROR) {
        return Acked5(sent, failure->reasonCode);
    }
    sent->link->Settled(sent, BrokerHappening(BrokerHappening::kNotAcked));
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
    const bool five = settings_.version == MQTTVERSION_5;
    MQTTAsync client = nullptr;
    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.MQTTVersion = five ? MQTTVERSION_5 : MQTTVERSION_3_1_1;
    int rc =
        MQTTAsync_createWithOptions(&client, settings_.uri.c_str(), settings_.client_id.c_str(),
                                    MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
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
    if (five) {
        options = MQTTAsync_connectOptions_initializer5;
        options.cleanstart = 1;
        options.onSuccess5 = OnConnected5;
        options.onFailure5 = OnRefused5;
    } else {
        options.cleansession = 1;
        options.MQTTVersion = MQTTVERSION_3_1_1;
        options.onSuccess = OnConnected;
        options.onFailure = OnRefused;
    }
    options.keepAliveInterval = kKeepAliveSeconds;
    options.connectTimeout = kConnectTimeoutSeconds;
    options.will = &will;
    options.ssl = settings_.tls ? &tls : nullptr;
    options.username = settings_.user.empty() ? nullptr : settings_.user.c_str();
    options.password = settings_.user.empty() ? nullptr : settings_.password.c_str();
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
    if (settings_.version == MQTTVERSION_5) {
        response.onSuccess5 = OnAcked5;
        response.onFailure5 = OnNotAcked5;
    } else {
        response.onSuccess = OnAcked;
        response.onFailure = OnNotAcked;
    }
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
        MQTTAsync_disconnectOptions options =
            settings_.version == MQTTVERSION_5
                ? MQTTAsync_disconnectOptions(MQTTAsync_disconnectOptions_initializer5)
                : MQTTAsync_disconnectOptions(MQTTAsync_disconnectOptions_initializer);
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
    // What never settled is kept a while: a late callback finds it there.
    // Paho calls none for a client destroyed before the last, so those go.
    unsettled_.clear();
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

void BrokerLink::Settled(Sent *sent, BrokerHappening happening) {
    {
        std::lock_guard<Lock> hold(lock_);
        if (in_flight_.erase(sent) == 0) {
            return;  // of a connection dropped: kept in unsettled_
        }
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
