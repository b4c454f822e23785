#include "http_front.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace devcloud {

namespace {

using Clock = std::chrono::steady_clock;

thread_local int t_refusedStatus = 0;

int pollFor(int sock, short events, std::chrono::milliseconds timeout)
{
    pollfd p{sock, events, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
    } while (r < 0 && errno == EINTR);
    return r;
}

std::chrono::milliseconds until(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
}

void numericAddress(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port)
{
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> serv{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host.data(), host.size(), serv.data(),
                      serv.size(), NI_NUMERICHOST | NI_NUMERICSERV)
        == 0) {
        ip = host.data();
        port = std::atoi(serv.data());
    }
}

// One client connection as cpp-httplib's request parser reads it, with the
// limits applied on the way: the parser reads headers byte by byte through
// read(), so this stream sees where they end and refuses them, with an
// answer of its own, once they run over their size or their time.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int sock, const ConnectionLimits& limits) : m_sock(sock), m_limits(limits) {}

    // Waits for the first byte of the next request. False when the client
    // stays silent for the idle time, closes, or the server is stopping.
    template <class Stopping>
    bool awaitRequest(Stopping stopping)
    {
        const auto deadline = Clock::now() + m_limits.idle;
        while (m_off == m_len) {
            if (stopping() || Clock::now() >= deadline) {
                return false;
            }
            // Short slices, so that a stopping server does not wait for idle clients.
            const int r = pollFor(m_sock, POLLIN, std::min(until(deadline), std::chrono::milliseconds(50)));
            if (r < 0 || (r > 0 && !fill())) {
                return false;
            }
        }
        t_refusedStatus = 0;
        m_inHeaders = true;
        m_headerDeadline = Clock::now() + m_limits.headerTime;
        m_headerBytes = 0;
        m_headerLines = 0;
        m_lineLength = 0;
        m_lastInLine = 0;
        return true;
    }

    bool refused() const { return m_refused; }
    // True when the last request broke off inside its headers: what follows
    // on the connection is no request.
    bool headersUnfinished() const { return m_inHeaders; }

    // After a refusal: the answer goes out first, then a little of what the
    // client still sends is read away, so that closing does not reset the
    // connection before the client has read why.
    void drain()
    {
        ::shutdown(m_sock, SHUT_WR);
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        std::array<char, 16 * 1024> sink{};
        for (std::size_t total = 0; total < 1024 * 1024 && pollFor(m_sock, POLLIN, until(deadline)) > 0;) {
            const ssize_t n = ::recv(m_sock, sink.data(), sink.size(), 0);
            if (n <= 0) {
                break;
            }
            total += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override { return m_off < m_len || pollFor(m_sock, POLLIN, m_limits.io) > 0; }
    bool is_writable() const override { return !m_refused && pollFor(m_sock, POLLOUT, m_limits.io) > 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_refused) {
            return -1;
        }
        if (m_off == m_len) {
            // Headers have a deadline of their own, however steadily they trickle in.
            const auto wait = m_inHeaders ? std::min(m_limits.io, until(m_headerDeadline)) : m_limits.io;
            const int r = wait.count() > 0 ? pollFor(m_sock, POLLIN, wait) : 0;
            if (r == 0 && m_inHeaders) {
                refuse(408, "Request Timeout", "REQUEST_TIMEOUT", "请求头发送超时");
                return -1;
            }
            if (r <= 0) {
                return -1;
            }
            if (!fill()) {
                return m_eof ? 0 : -1;
            }
        }
        const std::size_t n = std::min(size, m_len - m_off);
        for (std::size_t i = 0; i < n && m_inHeaders; ++i) {
            if (!countHeaderByte(m_buf[m_off + i])) {
                refuse(431, "Request Header Fields Too Large", "HEADERS_TOO_LARGE", "请求头过大");
                return -1;
            }
        }
        std::memcpy(ptr, m_buf.data() + m_off, n);
        m_off += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override { return m_refused ? -1 : send(ptr, size); }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            numericAddress(addr, len, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            numericAddress(addr, len, ip, port);
        }
    }

    socket_t socket() const override { return m_sock; }

private:
    bool fill()
    {
        ssize_t n = 0;
        do {
            n = ::recv(m_sock, m_buf.data(), m_buf.size(), 0);
        } while (n < 0 && errno == EINTR);
        m_eof = n == 0;
        m_off = 0;
        m_len = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n > 0;
    }

    // False once the request line and headers run over their limits. They
    // end at the first empty line after the request line.
    bool countHeaderByte(char c)
    {
        if (++m_headerBytes > m_limits.headerBytes) {
            return false;
        }
        if (c != '\n') {
            m_lastInLine = c;
            ++m_lineLength;
            return true;
        }
        if (m_headerLines > 0 && m_lineLength == 1 && m_lastInLine == '\r') {
            m_inHeaders = false;
        }
        m_lineLength = 0;
        return ++m_headerLines <= m_limits.headerLines;
    }

    ssize_t send(const char* ptr, std::size_t size)
    {
        std::size_t sent = 0;
        while (sent < size) {
            if (pollFor(m_sock, POLLOUT, m_limits.io) <= 0) {
                return -1;
            }
            const ssize_t n = ::send(m_sock, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return -1;
            }
            sent += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(sent);
    }

    // Answers at once and ends the connection; the parser's own answer to
    // the failed read is dropped.
    void refuse(int status, const char* reason, const char* code, const char* msg)
    {
        const std::string body = std::string("{\"code\":\"") + code + "\",\"msg\":\"" + msg + "\"}";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason
                                   + "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
                                   + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        send(answer.data(), answer.size());
        m_refused = true;
        t_refusedStatus = status;
    }

    int m_sock;
    const ConnectionLimits& m_limits;
    std::array<char, 4096> m_buf{};
    std::size_t m_off = 0;
    std::size_t m_len = 0;
    bool m_eof = false;
    bool m_refused = false;
    bool m_inHeaders = false;
    Clock::time_point m_headerDeadline;
    std::size_t m_headerBytes = 0;
    std::size_t m_headerLines = 0;
    std::size_t m_lineLength = 0;
    char m_lastInLine = 0;
};

} // namespace

HttpFront::HttpFront(ConnectionLimits limits) : m_limits(limits)
{
    const std::size_t workers = m_limits.workers;
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // SO_REUSEADDR alone: a restart binds over connections still in
    // TIME_WAIT, but a port another server listens on is refused. (The
    // library's default adds SO_REUSEPORT, with which a second server shares
    // the port and the kernel splits the clients between the two.)
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

int HttpFront::refusedStatus()
{
    return t_refusedStatus;
}

bool HttpFront::process_and_close_socket(socket_t sock)
{
    BoundedStream stream(sock, m_limits);
    bool ok = true;
    for (std::size_t served = 0; served < m_limits.requestsPerConnection; ++served) {
        if (!stream.awaitRequest([this] { return svr_sock_ == INVALID_SOCKET; })) {
            break;
        }
        bool closed = false;
        ok = process_request(stream, served + 1 == m_limits.requestsPerConnection, closed, nullptr);
        if (stream.refused()) {
            stream.drain();
            break;
        }
        if (!ok || closed || stream.headersUnfinished()) {
            break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace devcloud
