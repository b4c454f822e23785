#pragma once

#include "cloud.h"
#include "settings.h"
#include "worker.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace devcloud {

// The whole stand-in: HTTP front, business layer and background worker over
// one data directory. Tests run it in-process on a free port.
class Server final {
public:
    explicit Server(Settings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving in the background; throws when the port is taken.
    void start();
    void stop();

    int port() const { return m_settings.port; }
    std::string baseUrl() const;   // http://host:port
    std::string routerUrl() const; // baseUrl + "/http/router"

    // <data>/admin.secret: this run's admin secret (0600), and <data>/admin.url:
    // where local tools reach the admin endpoints. Written by start(), removed by stop().
    std::filesystem::path adminSecretFile() const;
    std::filesystem::path adminUrlFile() const;
    std::string adminUrl() const;

    Cloud& cloud() { return *m_cloud; }
    Clock& clock() { return m_clock; }
    FaultInjector& faults() { return m_faults; }
    Worker& worker() { return *m_worker; }

private:
    void routes();

    Settings m_settings;
    Clock m_clock;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Signer> m_signer;
    FaultInjector m_faults;
    Media m_media;
    std::unique_ptr<Cloud> m_cloud;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_listener;
    std::string m_adminSecret;
    bool m_running = false;
};

} // namespace devcloud
