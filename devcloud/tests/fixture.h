#pragma once

#include "server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devcloud::test {

// A program started with an argument vector, its stdout and stderr going to
// one file; killed and reaped when it is still running at destruction.
class Program final {
public:
    Program(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    // Its exit code once it ends within the timeout (-1 when a signal ended
    // it); nothing while it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int sig);

private:
    pid_t m_pid = -1;
    std::optional<int> m_exit;
};

// Runs a program with an argument vector (output discarded); its exit code.
int runProgram(const std::vector<std::string>& argv);
// The whole content of a (small) file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);

struct Reply {
    int status = 0;
    Json body;            // parsed JSON, or null
    std::string raw;
    std::string contentType;
};

// A devcloud on a free loopback port over its own temporary data directory,
// tuned to be quick: cheap password hashing, tiny clips, no waiting.
class DevcloudTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adjust before start(); SetUp() starts with the defaults below.
    virtual void tune(Settings&) {}
    void restart();

    // POST to an action path; token may be empty.
    Reply call(const std::string& path, const Json& data = Json::object(), const std::string& token = {});
    Reply get(const std::string& absoluteUrl);
    // POST to an admin endpoint with the run's admin secret.
    Reply admin(const std::string& path, const Json& body);
    // Any request, headers exactly as given (plus what HTTP itself needs).
    Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
               const std::string& body = {});
    // The text of <data>/admin.secret, as a script would read it.
    std::string adminSecret() const;
    // A second connection to the server's database, for checks and traps.
    std::unique_ptr<Database> openDatabase() const;

    std::string signUp(const std::string& username, const std::string& password = "secret_1");
    std::string uploadPhoto(const std::string& token);
    // The body of "pet/kh/order/create" for one uploaded photo.
    static Json orderRequest(const std::string& requestId, const std::string& imageKey,
                             const std::string& version = "standard");
    Json createOrder(const std::string& token, const std::string& requestId, const std::string& version = "standard");
    Json orderStatus(const std::string& token, const std::string& orderId);
    // Polls until pred(order) holds; fails the test after the timeout.
    Json waitOrder(const std::string& token, const std::string& orderId, const std::function<bool(const Json&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // A paid order that has finished generating.
    Json completedOrder(const std::string& token, const std::string& requestId = "req-1",
                        const std::string& version = "standard");

    static const std::filesystem::path& photoFile();

    std::filesystem::path m_dir;
    Settings m_settings;
    std::unique_ptr<Server> m_server;
};

} // namespace devcloud::test
