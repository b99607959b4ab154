// Whatever a client sends the browser bridge, as the rules see it (method,
// target, Host, Origin, Sec-Fetch-Site and the preflight's headers, one per
// line of the input; a missing line is a header not sent), and whatever
// --serve and --allow-origin are given: never a crash, and
//   - a request is served (200) or preflighted (204) only for the bridge's
//     own Host, and served only as a GET of one of its endpoints;
//   - Access-Control-Allow-Origin only ever names the request's own Origin,
//     where that is allowed or the bridge's own and the Host is the
//     bridge's, and is never "*";
//   - an Origin that is not allowed, or a cross-site request without one,
//     is never served; a refusal for Host or Origin (421, 403) carries no
//     CORS header;
//   - only an allowed preflight lets the private network in;
//   - an --allow-origin that CheckOrigin takes is scheme://host[:port], and
//     a --serve that ParseListen takes is loopback with a port 1..65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/bridge_rules.h"

namespace {

constexpr int kPort = 8765;

std::string Lower(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

std::vector<std::string> Lines(const uint8_t *data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    return lines;
}

std::string HeaderValue(const zelvik::Verdict &verdict, const std::string &name) {
    for (const auto &header : verdict.headers) {
        if (header.first == name) {
            return header.second;
        }
    }
    return "";
}

bool OwnOrigin(const std::string &origin) {
    const std::string lower = Lower(origin);
    const std::string end = ":" + std::to_string(kPort);
    return lower == "http://127.0.0.1" + end || lower == "http://localhost" + end ||
           lower == "http://[::1]" + end;
}

void CheckJudge(const std::vector<std::string> &lines) {
    zelvik::BridgeRules rules;
    rules.port = kPort;
    rules.origins = {"https://attendance.example.com", "http://127.0.0.1:9000"};
    zelvik::BridgeRequest request;
    const auto line = [&](size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    request.method = line(0);
    request.target = line(1);
    request.host = line(2);
    request.has_origin = lines.size() > 3 && !lines[3].empty();
    request.origin = request.has_origin ? lines[3] : "";
    request.fetch_site = line(4);
    request.private_network = line(5);
    request.request_method = line(6);

    const zelvik::Verdict verdict = zelvik::Judge(request, rules);
    const bool passed = verdict.status == 200 || verdict.status == 204;
    const std::string host = Lower(request.host);
    const std::string end = ":" + std::to_string(kPort);
    if (passed) {
        Require(host == "127.0.0.1" + end || host == "localhost" + end || host == "[::1]" + end);
    }
    if (verdict.status == 200) {
        Require(request.method == "GET" && verdict.route != zelvik::Route::kNone &&
                verdict.route != zelvik::Route::kPreflight);
    }
    const bool allowed = request.has_origin &&
                         (rules.origins.count(request.origin) > 0 || OwnOrigin(request.origin));
    const std::string cors = HeaderValue(verdict, "Access-Control-Allow-Origin");
    Require(cors != "*");
    if (!cors.empty()) {
        Require(allowed && cors == request.origin);
        Require(host == "127.0.0.1" + end || host == "localhost" + end || host == "[::1]" + end);
    }
    if (request.has_origin && !allowed) {
        Require(!passed && verdict.headers.empty());
    }
    const std::string site = Lower(request.fetch_site);
    if (!request.has_origin && !site.empty() && site != "same-origin" && site != "none") {
        Require(!passed);
    }
    if (!passed) {
        Require(verdict.route == zelvik::Route::kNone);
    }
    if (verdict.status == 421 || verdict.status == 403) {
        Require(verdict.headers.empty());
    }
    if (!HeaderValue(verdict, "Access-Control-Allow-Private-Network").empty()) {
        Require(verdict.status == 204 && allowed);
    }
}

void CheckOptions(const std::vector<std::string> &lines) {
    for (const std::string &text : lines) {
        if (zelvik::CheckOrigin(text).empty()) {
            const size_t scheme = text.find("://");
            Require(scheme != std::string::npos && scheme > 0);
            Require(text.find('/', scheme + 3) == std::string::npos);
            Require(text != "*" && text != "null");
        }
        zelvik::ListenAddress address;
        if (zelvik::ParseListen(text, &address).empty()) {
            Require(address.host == "127.0.0.1" || address.host == "::1");
            Require(address.port >= 1 && address.port <= 65535);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> lines = Lines(data, size);
    CheckJudge(lines);
    CheckOptions(lines);
    return 0;
}
