// Who may use the local bridge (--serve), decided from a request's method,
// path and headers alone, before anything is served: loopback only, a Host
// that names the bridge itself (DNS rebinding), an Origin that is one of
// --allow-origin's (exact match), no cross-site request without one, and
// Chrome's private network preflight answered for those origins alone.
#ifndef ZELVIK_TOOLS_BRIDGE_RULES_H
#define ZELVIK_TOOLS_BRIDGE_RULES_H

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvik {

// --serve [ADDR:]PORT: "" when it is good, else what is wrong.
struct ListenAddress {
    std::string host = "127.0.0.1";  // 127.0.0.1 or ::1 (localhost is 127.0.0.1)
    int port = 0;
};
std::string ParseListen(const std::string &text, ListenAddress *address);

// --allow-origin ORIGIN: scheme://host[:port], nothing more; "" when good.
std::string CheckOrigin(const std::string &origin);

// A good ORIGIN as browsers send it: without its scheme's own port
// (https://app.example:443 is sent as https://app.example).
std::string NormalOrigin(const std::string &origin);

// Whether a good ORIGIN is plain http to another machine, whose pages
// anyone on the way may change.
bool PlainRemoteOrigin(const std::string &origin);

struct BridgeRules {
    int port = 0;                   // the bridge's own port
    std::set<std::string> origins;  // --allow-origin's
};

// A request as the rules see it; "" for a header that is not there.
struct BridgeRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string host;
    std::string origin;
    bool has_origin = false;
    std::string fetch_site;       // Sec-Fetch-Site
    std::string private_network;  // Access-Control-Request-Private-Network
    std::string request_method;   // Access-Control-Request-Method
};

enum class Route { kNone, kPage, kScript, kEvents, kReaders, kCard, kPreflight };

struct Verdict {
    int status = 200;  // what to answer where it is not 200
    Route route = Route::kNone;
    std::string query;                                         // after "?"
    std::vector<std::pair<std::string, std::string>> headers;  // the CORS headers, where any
};

// What to do with the request: serve a route (status 200, with the CORS
// headers that go with it), answer a preflight (204), or refuse: 421 and
// 403 with no CORS header; 405 and 404 with an allowed origin's CORS
// headers, so that its page can read why.
Verdict Judge(const BridgeRequest &request, const BridgeRules &rules);

}  // namespace zelvik

#endif
