#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace devcloud {

// What one client connection may take of the server. Every connection holds
// a worker thread while it is open, so each is bounded in time: a client that
// keeps its connection busy, dawdles over its headers or stays silent gives
// its worker back, and a newcomer waits at most about one of these spans.
struct ConnectionLimits {
    std::size_t workers = 32;                  // connections served at once; more wait their turn
    std::size_t requestsPerConnection = 100;   // then the connection closes and queues again
    std::chrono::milliseconds idle{5000};      // silence before a request (the first one too)
    std::chrono::milliseconds headerTime{3000}; // request line and headers, from their first byte
    std::size_t headerBytes = 32 * 1024;       // request line and headers together
    std::size_t headerLines = 100;
    std::chrono::milliseconds io{5000};        // one read of a body, one write of an answer
};

// cpp-httplib's server with bounded connections (above) and an exclusive
// port: a second server on a taken port fails to bind instead of sharing it.
class HttpFront final : public httplib::Server {
public:
    explicit HttpFront(ConnectionLimits limits = {});

    // For the request log, on the thread that serves the request: the status
    // sent when its headers were refused (408, 431), 0 otherwise. The
    // library then still reports the 400 it meant to send instead.
    static int refusedStatus();

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
};

} // namespace devcloud
