#pragma once

#include "cloud.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace devcloud {

// The background side of devcloud: auto-pay, expiry of unpaid orders, the
// generation jobs and action regenerations. One thread, one picture at a time.
// All state lives in the database, so a restart picks up where it stopped.
class Worker final {
public:
    explicit Worker(Cloud& cloud);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start();
    void stop();
    void wake();

    // One pass over the pending work; true when more is waiting right away.
    bool step();

private:
    void run();
    bool advanceOrders(std::int64_t now);
    bool advanceRegenerations(std::int64_t now);
    bool warmOne();
    std::filesystem::path photoOf(const std::string& imagesJson);
    // The order's master image (the pet cut out of its first photo), cut out when `again` or
    // when there is none yet (orders from before master images get theirs when first needed).
    std::filesystem::path masterOf(const std::string& orderId, const std::string& imagesJson, bool again);

    Cloud& m_cloud;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_woken = false;
    std::deque<std::pair<std::string, std::string>> m_warmQueue;
};

} // namespace devcloud
