// Why a peer cannot be reached, in a few words: the road's own client
// (Paho, libcurl) says only that it failed, so after a failure a plain
// connection of our own, and a TLS handshake where the road has TLS, find
// the reason: "connection refused", "no such host", "certificate has
// expired", "hostname mismatch". POSIX sockets and OpenSSL, in a file of
// its own (net_probe_posix.cpp).
#ifndef ZELVIK_TOOLS_NET_PROBE_H
#define ZELVIK_TOOLS_NET_PROBE_H

#include <string>

namespace zelvik {

struct TlsProbe {
    bool tls = false;
    std::string ca_file;  // "" for the system's CAs
};

// The reason, or "" where a connection (and its handshake) goes through.
std::string WhyUnreachable(const std::string &host, int port, const TlsProbe &tls);

}  // namespace zelvik

#endif
