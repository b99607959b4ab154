/*
 * Takes a broker URL apart into an MqttUrl and builds Paho's address from it. ParseMqttUrl settles
 * the scheme and its default port, hands the part before the first slash to ParseAuthority, and
 * keeps the rest as the topic prefix. Errors come back as text, and the URL may then be half
 * filled, so it is for use only after "".
 */
#include "tools/mqtt_url.h"

#include "tools/plain_number.h"

namespace zelvik {

namespace {

// "+", "#" and NUL are MQTT's wildcards and its end of text: never in a
// topic that is published to.
bool HasWildcard(const std::string &text) {
    // The length 3 is needed: without it the string would end at the NUL and only + and # would be
    // looked for.
    return text.find_first_of(std::string("+#\0", 3)) != std::string::npos;
}

// HOST[:PORT] into the URL; "" when it is good.
std::string ParseAuthority(const std::string &authority, MqttUrl *url) {
    if (authority.find('@') != std::string::npos) {
        return "no user or password in the URL: it would stand in the process list; give "
               "--mqtt-user and --mqtt-password-file";
    }
    std::string port;
    bool has_port = false;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) {
            return "an IPv6 address in [ ] lacks its ]";
        }
        // "[::1]:8883" has its ] at 4, so the host is "::1" and the rest ":8883".
        url->host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            return "\"" + rest + "\" after the address";
        }
        has_port = !rest.empty();
        if (has_port) {
            port = rest.substr(1);
        }
    } else {
        // Splitting at the last colon also shows up a bare IPv6 address: "::1" gives host ":" and
        // port "1", and the colon left in the host refuses it below.
        const size_t colon = authority.rfind(':');
        url->host = authority.substr(0, colon);
        has_port = colon != std::string::npos;
        if (has_port) {
            port = authority.substr(colon + 1);
        }
        if (url->host.find(':') != std::string::npos) {
            return "an IPv6 address goes in [ ]";
        }
    }
    if (url->host.empty()) {
        return "no host";
    }
    if (has_port) {
        const std::optional<double> number = ParsePlainDecimal(port, 65535);
        // The parser gives a double, so a fraction is refused by comparing with its whole part:
        // 1883.5 is not 1883.
        if (!number || *number < 1 || *number != static_cast<int>(*number)) {
            return "the port is a number from 1 to 65535, not \"" + port + "\"";
        }
        url->port = static_cast<int>(*number);
    }
    return "";
}

}  // namespace

std::string ParseMqttUrl(const std::string &text, MqttUrl *url) {
    const size_t scheme_end = text.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : text.substr(0, scheme_end);
    if (scheme != "mqtt" && scheme != "mqtts") {
        return "URL is mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX, not \"" + text +
               "\"";
    }
    url->tls = scheme == "mqtts";
    // Set before ParseAuthority, which overwrites it only when the URL names a port.
    url->port = url->tls ? 8883 : 1883;
    const std::string rest = text.substr(scheme_end + 3);
    const size_t slash = rest.find('/');
    if (const std::string wrong = ParseAuthority(rest.substr(0, slash), url); !wrong.empty()) {
        return wrong;
    }
    url->prefix = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // "site/doors//" becomes "site/doors"; a path of slashes alone becomes empty and is refused
    // next.
    while (!url->prefix.empty() && url->prefix.back() == '/') {
        url->prefix.pop_back();
    }
    if (url->prefix.empty()) {
        return "the URL has no PREFIX for the topics (mqtt://HOST/PREFIX)";
    }
    if (HasWildcard(url->prefix)) {
        return "the PREFIX \"" + url->prefix + "\" holds a wildcard (+ or #)";
    }
    return "";
}

std::string CheckTopicLevel(const std::string &desk) {
    if (desk.empty()) {
        return "NAME is empty";
    }
    if (desk.find('/') != std::string::npos || HasWildcard(desk)) {
        return "NAME is one level of a topic, with no /, + or #: not \"" + desk + "\"";
    }
    return "";
}

std::string PahoUri(const MqttUrl &url) {
    // Puts back the brackets that ParseAuthority took off; of the hosts it accepts, only a
    // bracketed one can hold a colon.
    const std::string host =
        url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    return std::string(url.tls ? "ssl://" : "tcp://") + host + ":" + std::to_string(url.port);
}

}  // namespace zelvik
