// --publish's URL: mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX.
#ifndef ZELVIK_TOOLS_MQTT_URL_H
#define ZELVIK_TOOLS_MQTT_URL_H

#include <string>

namespace zelvik {

struct MqttUrl {
    bool tls = false;
    std::string host;    // a name, an IPv4 address, or an IPv6 one without its brackets
    int port = 0;        // 1883 for mqtt, 8883 for mqtts, where none is given
    std::string prefix;  // the topics' first levels: "site/doors"
};

// Reads `text` into `url`: "" when it is good, else what is wrong, in a
// few words for "--publish: ...".
std::string ParseMqttUrl(const std::string &text, MqttUrl *url);

// What is wrong with `desk` as one level of a topic ("" when nothing is).
std::string CheckTopicLevel(const std::string &desk);

// Paho's form of the broker's address: "tcp://host:1883", "ssl://[::1]:8883".
std::string PahoUri(const MqttUrl &url);

}  // namespace zelvik

#endif
