// How devcloud holds up against clients that take more than their share:
// a second server on its port, connections kept busy or trickled, and
// request headers without end.
#include "fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace devcloud::test {
namespace {

using namespace std::chrono_literals;
using Connections = DevcloudTest;

// A bare loopback connection, for clients that misbehave on purpose.
class RawClient final {
public:
    explicit RawClient(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // False once the server has closed the connection.
    bool send(std::string_view data)
    {
        while (m_fd >= 0 && !data.empty()) {
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return m_fd >= 0;
    }

    // Everything the server sends until it closes, or until the timeout.
    std::string receiveAll(std::chrono::milliseconds timeout)
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buf[4096];
        while (m_fd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int m_fd;
};

// The most memory this process has held so far, in KiB.
long peakRssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (startsWith(line, "VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

TEST_F(Connections, ASecondServerOnATakenPortFailsInsteadOfSharingIt)
{
    const std::string port = std::to_string(m_server->port());
    const auto log = m_dir / "second.log";
    Program second({DEVCLOUD_EXE, "--data", (m_dir / "second").string(), "--port", port, "--quiet", "--pwhash", "min"},
                   log);
    ASSERT_TRUE(second.started());
    const std::optional<int> exit = second.wait(20s);
    ASSERT_TRUE(exit) << "a second devcloud is serving on the taken port: " << slurp(log);
    EXPECT_NE(*exit, 0);
    const std::string output = slurp(log);
    EXPECT_NE(output.find("cannot bind 127.0.0.1:" + port + " (already in use?)"), std::string::npos) << output;
    EXPECT_EQ(output.find("devcloud ready"), std::string::npos) << output;
    EXPECT_EQ(call("user/pub/getUserCount").status, 200);
}

TEST_F(Connections, ANewClientIsAnsweredWhileMoreClientsThanWorkersHoldTheirConnections)
{
    using Hold = void (*)(int port, const std::atomic<bool>& stop);
    struct Case {
        const char* name;
        Hold hold;
    };
    const Case cases[] = {
        {"busy keep-alive clients",
         [](int port, const std::atomic<bool>& stop) {
             httplib::Client cli("127.0.0.1", port);
             cli.set_keep_alive(true);
             while (!stop) {
                 cli.Get("/healthz");
             }
         }},
        {"clients trickling their headers",
         [](int port, const std::atomic<bool>& stop) {
             while (!stop) {
                 RawClient c(port);
                 bool open = c.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                 while (open && !stop) {
                     std::this_thread::sleep_for(200ms);
                     open = c.send("X-Slow: 1\r\n");
                 }
             }
         }},
    };
    constexpr int kHolders = 40;
    for (const Case& c : cases) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> holders;
        for (int i = 0; i < kHolders; ++i) {
            holders.emplace_back(c.hold, m_server->port(), std::cref(stop));
        }
        std::this_thread::sleep_for(500ms); // every holder connected and served or waiting
        httplib::Client fresh("127.0.0.1", m_server->port());
        fresh.set_connection_timeout(10s);
        fresh.set_read_timeout(10s);
        const auto res = fresh.Get("/healthz");
        EXPECT_TRUE(res && res->status == 200) << c.name << ": a new client got no answer within 10 s";
        stop = true;
        for (auto& t : holders) {
            t.join();
        }
    }
}

TEST_F(Connections, EndlessRequestHeadersAreRefusedWithoutGrowingTheServer)
{
    struct Case {
        const char* name;
        std::string start;
        std::string filler; // repeated to 24 MiB
    };
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const Case cases[] = {
        {"millions of header lines", request, "X-Pad: 0\r\n"},
        {"one header line without end", request + "X-Pad: ", "0000000000"},
    };
    constexpr std::size_t kTotal = 24 << 20;
    for (const Case& c : cases) {
        const long before = peakRssKiB();
        RawClient client(m_server->port());
        std::string answer;
        std::thread reader([&] { answer = client.receiveAll(30s); });
        std::string chunk;
        while (chunk.size() < 64 * 1024) {
            chunk += c.filler;
        }
        bool open = client.send(c.start);
        for (std::size_t sent = 0; open && sent < kTotal; sent += chunk.size()) {
            open = client.send(chunk);
        }
        if (open) {
            client.send("\r\n\r\n");
        }
        reader.join();
        EXPECT_TRUE(startsWith(answer, "HTTP/1.1 431 ")) << c.name << ": " << answer.substr(0, 200);
        EXPECT_LT(peakRssKiB() - before, 16 * 1024) << c.name << ": KiB more at the peak";
    }
    EXPECT_EQ(get(m_server->baseUrl() + "/healthz").status, 200);
}

} // namespace
} // namespace devcloud::test
