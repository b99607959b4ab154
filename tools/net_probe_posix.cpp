/*
 * Finds out why a host cannot be reached by trying it: WhyUnreachable looks up the name and
 * connects, then, where TLS is asked for, makes a handshake on the same socket. The first stage
 * that fails gives the reason, and no application data is sent. The calls block, so the caller
 * waits while they run.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tools/net_probe.h"

namespace zelvik {

namespace {

// The limit is for each address tried, and later for each socket read or write, not for the whole
// probe: two silent addresses take 10 s. The name lookup is not under it.
constexpr int kProbeMs = 5000;

// A connected socket, or -1 with why.
int Connect(const std::string &host, int port, std::string *why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int looked = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked != 0) {
        *why = looked == EAI_NONAME ? "no such host " + host : gai_strerror(looked);
        return -1;
    }
    int fd = -1;
    *why = "cannot connect";
    // Stops at the first address that connects. If none does, `why` is the last failure; after a
    // success it may still hold an earlier one, which WhyUnreachable overwrites.
    for (addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            continue;
        }
        int error = connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            if (poll(&wait, 1, kProbeMs) == 1) {
                // A socket turns writable when its connect fails too; SO_ERROR tells which it was.
                socklen_t size = sizeof(error);
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            } else {
                error = ETIMEDOUT;
            }
        }
        if (error != 0) {
            *why = std::strerror(error);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        // Blocking again for SSL_connect, which would otherwise return before the handshake is
        // done; the two timeouts keep a silent peer from holding it.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval limit{kProbeMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    }
    return fd;
}

// The handshake's failure over `fd`, as the road would meet it: the
// peer's certificate checked against the CAs and the host's name.
std::string Handshake(int fd, const std::string &host, const TlsProbe &tls) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              SSL_CTX_free);
    if (!context) {
        return "";
    }
    // Without this a client's handshake goes through even with a bad certificate, and the probe
    // would find nothing wrong.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    if (tls.ca_file.empty()) {
        SSL_CTX_set_default_verify_paths(context.get());
    } else if (SSL_CTX_load_verify_locations(context.get(), tls.ca_file.c_str(), nullptr) != 1) {
        return "cannot read the CA file " + tls.ca_file;
    }
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl.get());
    in6_addr address{};
    // Parsed only to tell an address from a name; in6_addr has room for either family. An address
    // is matched against the certificate's IP entries, and SNI carries names only.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1 ||
        inet_pton(AF_INET6, host.c_str(), &address) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    if (SSL_connect(ssl.get()) == 1) {
        return "";
    }
    // Asked before the error queue, which would say only that verification failed, not that the
    // certificate has expired, say.
    const long verified = SSL_get_verify_result(ssl.get());
    if (verified != X509_V_OK) {
        return std::string("certificate: ") + X509_verify_cert_error_string(verified);
    }
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (error == 0) {
        return "the TLS handshake was cut off: is the port one for TLS?";
    }
    const char *reason = ERR_reason_error_string(error);
    return std::string("TLS: ") + (reason ? reason : "the handshake failed");
}

}  // namespace

std::string WhyUnreachable(const std::string &host, int port, const TlsProbe &tls) {
    std::string why;
    const int fd = Connect(host, port, &why);
    if (fd < 0) {
        return why;
    }
    why = tls.tls ? Handshake(fd, host, tls) : "";
    // SSL_set_fd leaves the socket's ownership here, so freeing the SSL object has not closed it.
    close(fd);
    return why;
}

}  // namespace zelvik
