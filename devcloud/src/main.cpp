#include "server.h"
#include "settings.h"
#include "store.h"

#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

int pay(const devcloud::CommandLine& cl)
{
    namespace fs = std::filesystem;
    const fs::path file = cl.settings.dataDir / "devcloud.sqlite";
    if (!fs::exists(file)) {
        std::cerr << "devcloud: no database in " << cl.settings.dataDir << "\n";
        return 2;
    }
    devcloud::Database db(file);
    devcloud::Clock clock;
    using devcloud::store::PayResult;
    switch (devcloud::store::markOrderPaid(db, cl.orderId, clock.nowMs())) {
    case PayResult::Paid:
        std::cout << "order " << cl.orderId << " paid\n";
        return 0;
    case PayResult::NotFound:
        std::cerr << "devcloud: no order " << cl.orderId << "\n";
        return 1;
    case PayResult::Expired:
        std::cerr << "devcloud: order " << cl.orderId << " has expired\n";
        return 1;
    case PayResult::NotPayable:
        std::cerr << "devcloud: order " << cl.orderId << " is not awaiting payment\n";
        return 1;
    }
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
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        devcloud::Server server(cl.settings);
        server.start();
        std::cout << "devcloud ready: " << server.routerUrl() << " (data " << cl.settings.dataDir.string() << ")"
                  << std::endl;
        int sig = 0;
        sigwait(&stopSignals, &sig);
        std::cout << "devcloud stopping" << std::endl;
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "devcloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
