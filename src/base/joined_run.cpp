/*
 * Lets overlapping calls share one piece of work: the first runs it, later ones wait on its
 * signal.
 */
#include "base/joined_run.h"

#include <qcoro/qcorosignal.h>

#include <exception>

namespace tamora {

void RunSignal::finish() {
    done = true;
    Q_EMIT finished();
}

QCoro::Task<> RunSignal::wait() {
    if (!done) co_await qCoro(this, &RunSignal::finished);
}

QCoro::Task<> JoinedRun::run(Work work) {
    // The frame's own reference keeps the state alive if the JoinedRun is destroyed during the
    // await.
    const std::shared_ptr<State> state = m_state;
    if (std::shared_ptr<RunSignal> running = state->running) {
        co_await running->wait();
        co_return;
    }
    const auto signal = std::make_shared<RunSignal>();
    state->running = signal;
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a reset, a newer run may be registered here; leave it.
    if (state->running == signal) state->running.reset();
    signal->finish();
    if (failure) std::rethrow_exception(failure);
}

} // namespace tamora
