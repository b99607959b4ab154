// The local bridge's HTTP server (--serve): Boost.Beast over Boost.Asio, on
// one thread of its own that serves every connection, long-lived event
// streams among them, without a thread each. What it serves:
//   /          the bridge's own page, /bridge.js its script
//   /events    Server-Sent Events: each event of the watch, as --events writes it
//   /readers   the readers, as --list-readers -f json gives them
//   /card      the next card (or one lying there), within ?timeout=S
// Who may use it is bridge_rules' to say.
#ifndef ZELVIK_TOOLS_BRIDGE_SERVER_H
#define ZELVIK_TOOLS_BRIDGE_SERVER_H

#include <functional>
#include <memory>
#include <string>

#include "tools/bridge_rules.h"
#include "tools/reader_watch.h"

namespace zelvik {

struct BridgeSettings {
    ListenAddress address;
    BridgeRules rules;
    // /readers' body, on the server's thread; false where the readers
    // cannot be listed, with the JSON object that says why in `body`.
    std::function<bool(std::string *body)> readers;
    std::string page;    // "/"
    std::string script;  // "/bridge.js"
};

class BridgeServer {
  public:
    virtual ~BridgeServer() = default;
    // An event of the watch's stream, to every stream open (and to /card's
    // waiters); from the watch's thread, never waiting.
    virtual void Publish(const WatchEvent &event) = 0;
};

// Listens and serves; nullptr, with why, where it cannot listen.
std::unique_ptr<BridgeServer> StartBridge(BridgeSettings settings, std::string *why);

}  // namespace zelvik

#endif
