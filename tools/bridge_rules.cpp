#include "tools/bridge_rules.h"

#include <algorithm>
#include <cctype>

#include "tools/plain_number.h"

namespace zelvik {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A port as the options take it: 1 to 65535, plain digits.
bool ParsePort(const std::string &text, int *port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *port = std::stoi(text);
    return *port >= 1 && *port <= 65535;
}

bool HostChars(const std::string &host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

// The bridge's own origins: its page's, under each of its names.
bool OwnOrigin(const std::string &origin, int port) {
    const std::string end = ":" + std::to_string(port);
    for (const char *host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (Lower(origin) == host + end) {
            return true;
        }
    }
    return false;
}

Route RouteOf(const std::string &path) {
    if (path == "/") {
        return Route::kPage;
    }
    if (path == "/bridge.js") {
        return Route::kScript;
    }
    if (path == "/events") {
        return Route::kEvents;
    }
    if (path == "/readers") {
        return Route::kReaders;
    }
    if (path == "/card") {
        return Route::kCard;
    }
    return Route::kNone;
}

}  // namespace

std::string ParseListen(const std::string &text, ListenAddress *address) {
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (!ParsePort(port, &address->port)) {
        return "PORT is a number from 1 to 65535, not \"" + port + "\"";
    }
    if (host.empty() || host == "127.0.0.1" || Lower(host) == "localhost") {
        address->host = "127.0.0.1";
    } else if (host == "[::1]" || host == "::1") {
        address->host = "::1";
    } else {
        return "ADDR is 127.0.0.1, ::1 or localhost (the bridge serves this desk alone), not \"" +
               host + "\"";
    }
    return "";
}

std::string CheckOrigin(const std::string &origin) {
    const std::string wrong =
        "ORIGIN is scheme://host[:port], as a browser sends it, not \"" + origin + "\"";
    if (origin == "*" || origin == "null") {
        return "\"" + origin + "\" would let any page in: name each origin";
    }
    const size_t scheme_end = origin.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) {
        return wrong;
    }
    const std::string scheme = origin.substr(0, scheme_end);
    if (Lower(scheme) != scheme || (scheme != "http" && scheme != "https")) {
        return wrong;
    }
    std::string rest = origin.substr(scheme_end + 3);
    std::string host = rest;
    int port = 0;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            return wrong;
        }
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (host.empty() ||
            host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), &port)))) {
            return wrong;
        }
        return "";
    }
    const size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (!HostChars(host) || Lower(host) != host ||
        (colon != std::string::npos && !ParsePort(rest.substr(colon + 1), &port))) {
        return wrong;
    }
    return "";
}

std::string NormalOrigin(const std::string &origin) {
    for (const char *end : {"http:", "https:"}) {
        const std::string scheme(end);
        const std::string port = scheme == "http:" ? ":80" : ":443";
        if (origin.rfind(scheme + "//", 0) == 0 && origin.size() > port.size() &&
            origin.compare(origin.size() - port.size(), port.size(), port) == 0) {
            return origin.substr(0, origin.size() - port.size());
        }
    }
    return origin;
}

bool PlainRemoteOrigin(const std::string &origin) {
    if (origin.rfind("http://", 0) != 0) {
        return false;
    }
    std::string host = origin.substr(7);
    host = host[0] == '[' ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
    const bool loopback =
        host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0 ||
        (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0);
    return !loopback;
}

Verdict Judge(const BridgeRequest &request, const BridgeRules &rules) {
    Verdict verdict;
    const std::string port = ":" + std::to_string(rules.port);
    const std::string host = Lower(request.host);
    if (host != "127.0.0.1" + port && host != "localhost" + port && host != "[::1]" + port) {
        verdict.status = 421;  // a name that is not the bridge's: DNS rebinding, or a mistake
        return verdict;
    }
    const bool allowed = request.has_origin && (rules.origins.count(request.origin) > 0 ||
                                                OwnOrigin(request.origin, rules.port));
    if (request.has_origin && !allowed) {
        verdict.status = 403;
        return verdict;
    }
    const std::string site = Lower(request.fetch_site);
    if (!request.has_origin && !site.empty() && site != "same-origin" && site != "none") {
        verdict.status = 403;  // an <img>, a form, a link of another site's
        return verdict;
    }
    if (allowed) {
        verdict.headers = {{"Access-Control-Allow-Origin", request.origin}, {"Vary", "Origin"}};
    }
    const size_t question = request.target.find('?');
    const std::string path = request.target.substr(0, question);
    verdict.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    if (request.method == "OPTIONS" && !request.request_method.empty()) {
        if (!allowed) {
            verdict.status = 403;
            verdict.headers.clear();
            return verdict;
        }
        verdict.status = 204;
        verdict.route = Route::kPreflight;
        verdict.headers.emplace_back("Access-Control-Allow-Methods", "GET");
        verdict.headers.emplace_back("Access-Control-Allow-Headers", "Last-Event-ID");
        verdict.headers.emplace_back("Access-Control-Max-Age", "600");
        if (Lower(request.private_network) == "true") {
            verdict.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        }
        return verdict;
    }
    if (request.method != "GET") {
        verdict.status = 405;
        return verdict;
    }
    verdict.route = RouteOf(path);
    if (verdict.route == Route::kNone) {
        verdict.status = 404;
    }
    return verdict;
}

}  // namespace zelvik
