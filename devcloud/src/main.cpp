/*
 * Runs the devcloud server in the foreground until SIGINT or SIGTERM, or acts as a small client
 * that marks an order as paid on a server already running. main parses the arguments, then prints
 * the help, calls pay, or starts the server and waits. The two processes meet through the data
 * directory, where pay finds the server's address and admin secret. Exit codes tell scripts how it
 * went.
 */
#include "server.h"
#include "settings.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

// A file that cannot be opened gives an empty string, which pay treats as "no server running".
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Pays through the running server's admin endpoint, with the secret it left
// in the data directory: the server's own clock decides expiry, and the
// worker starts generating at once.
int pay(const devcloud::CommandLine& cl)
{
    const auto& dir = cl.settings.dataDir;
    const std::string secret = firstLine(dir / "admin.secret");
    const std::string url = firstLine(dir / "admin.url");
    if (secret.empty() || url.empty()) {
        std::cerr << "devcloud: no devcloud is running on " << dir.string()
                  << " (admin.secret and admin.url appear while it runs)\n";
        return 2;
    }
    httplib::Client cli(url);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(10);
    const auto res = cli.Post("/admin/pay", {{"X-Admin-Secret", secret}},
                              devcloud::Json{{"orderId", cl.orderId}}.dump(), "application/json");
    if (!res) {
        std::cerr << "devcloud: cannot reach the devcloud at " << url << " (" << httplib::to_string(res.error())
                  << ")\n";
        return 2;
    }
    if (res->status != 200) {
        std::cerr << "devcloud: the server at " << url << " answered " << res->status << ": " << res->body << "\n";
        return 2;
    }
    // With exceptions turned off, malformed JSON yields a value that is not an object, so it ends
    // in the "unexpected answer" branch below instead of throwing.
    const auto body = devcloud::Json::parse(res->body, nullptr, false);
    const std::string result = body.is_object() ? body.value("result", std::string()) : std::string();
    if (result == "paid") {
        std::cout << "order " << cl.orderId << " paid\n";
        return 0;
    }
    if (result == "not_found") {
        std::cerr << "devcloud: no order " << cl.orderId << "\n";
    } else if (result == "expired") {
        std::cerr << "devcloud: order " << cl.orderId << " has expired\n";
    } else if (result == "not_payable") {
        std::cerr << "devcloud: order " << cl.orderId << " is not awaiting payment\n";
    } else {
        std::cerr << "devcloud: unexpected answer: " << res->body << "\n";
    }
    // The server answered but the order was not paid. Code 2 is kept for getting no usable answer:
    // no server, no connection or a status other than 200.
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    devcloud::CommandLine cl;
    try {
        cl = devcloud::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "devcloud: " << e.what() << "\nTry devcloud --help\n";
        return 2;
    }
    if (cl.mode == devcloud::CommandLine::Mode::Help) {
        std::cout << devcloud::usageText();
        return 0;
    }
    try {
        if (cl.mode == devcloud::CommandLine::Mode::Pay) {
            return pay(cl);
        }
        // Signals are taken by sigwait below, so every thread must block them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // Must come before the Server exists, because new threads inherit the mask of the thread
        // that creates them. A thread with these signals unblocked could be handed one, whose
        // default action ends the process without server.stop(). The pay branch has already
        // returned, so Ctrl-C still interrupts it.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        devcloud::Server server(cl.settings);
        server.start();
        std::cout << "devcloud ready: " << server.routerUrl() << " (data " << cl.settings.dataDir.string() << ")"
                  << std::endl;
        int sig = 0;
        // Parks the main thread until one of the two signals is pending, then shuts down in
        // ordinary code, free of the limits on signal handlers.
        sigwait(&stopSignals, &sig);
        std::cout << "devcloud stopping" << std::endl;
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "devcloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
