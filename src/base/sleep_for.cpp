/*
 * Waits on a RunSignal kept in the coroutine frame, which a single-shot timer finishes.
 */
#include "base/sleep_for.h"

#include "base/joined_run.h"

#include <QTimer>

namespace tamora {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    RunSignal rang;
    QTimer::singleShot(duration, &rang, [&rang] { rang.finish(); });
    co_await rang.wait();
}

} // namespace tamora
