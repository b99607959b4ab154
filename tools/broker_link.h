// One connection to an MQTT broker through Eclipse Paho's asynchronous C
// client: connect with a last will, publish at QoS 1, and what came of it
// (connected, refused, lost, acknowledged), taken in turn by the one
// thread that drives it. Paho keeps nothing itself: the spool does.
#ifndef ZELVIK_TOOLS_BROKER_LINK_H
#define ZELVIK_TOOLS_BROKER_LINK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/threads.h"

namespace zelvik {

struct BrokerSettings {
    std::string uri;  // Paho's: tcp://host:port or ssl://host:port
    bool tls = false;
    std::string client_id;
    std::string user;  // "" for none
    std::string password;
    std::string ca_file;    // "" for the system's CAs
    std::string cert_file;  // the client's certificate, "" for none
    std::string key_file;
    std::string will_topic;  // retained "offline" there when the link dies
    int version = 5;         // MQTT 5, or 4 for 3.1.1 (whose broker cannot say no to a publish)
};

struct BrokerHappening {
    // kDenied: the broker answered the publish with a reason code of 0x80
    // or more (MQTT 5): it did not take it.
    enum Kind { kConnected, kRefused, kLost, kAcked, kNotAcked, kDenied };
    explicit BrokerHappening(Kind what) : kind(what) {}
    Kind kind;
    uint64_t tag = 0;   // kAcked, kNotAcked, kDenied: the publish's
    int code = 0;       // kRefused: Paho's code, or the broker's CONNACK code (1 to 5)
    int reason = 0;     // kRefused, kDenied: MQTT 5's reason code, 0 for none
    std::string words;  // kRefused, kLost: what Paho or OpenSSL said; kDenied: the reason's
};

class BrokerLink {
  public:
    // `wake` is called (on Paho's thread) whenever something happened.
    BrokerLink(BrokerSettings settings, std::function<void()> wake);
    ~BrokerLink();

    // Begins a connection (its end comes as kConnected or kRefused); false,
    // with why, where it cannot begin.
    bool Connect(std::string *why);
    // Publishes at QoS 1; its acknowledgement comes as kAcked with `tag`.
    bool Publish(const std::string &topic, const std::string &payload, bool retained, uint64_t tag,
                 std::string *why);
    // Ends the connection (the broker keeps no will for a clean end).
    void Disconnect();
    // Forgets the connection and all that was in flight on it.
    void Drop();
    bool Connected() const { return connected_; }

    // What happened since the last call, in order.
    std::vector<BrokerHappening> Take();

    // For Paho's callbacks (broker_link.cpp), on Paho's thread.
    struct Sent {
        BrokerLink *link;
        uint64_t tag;
    };
    void Happened(BrokerHappening happening);
    void Settled(Sent *sent, BrokerHappening happening);
    void TlsSaid(const std::string &words);
    std::string TlsWords();

  private:
    const BrokerSettings settings_;
    const std::function<void()> wake_;
    void *client_ = nullptr;  // MQTTAsync
    bool connected_ = false;  // the driving thread's: set as it takes kConnected
    Lock lock_;
    std::vector<BrokerHappening> happened_;
    std::string tls_words_;                         // OpenSSL's, for the attempt under way
    std::set<Sent *> in_flight_;                    // freed as they settle
    std::vector<std::unique_ptr<Sent>> unsettled_;  // of the connection dropped last
};

}  // namespace zelvik

#endif
