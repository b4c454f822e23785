#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tamora {

// Tells the callers that joined a piece of work that it has ended.
class RunSignal final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish();
    // Returns once `finish` has been called (at once if it has). Keep the signal alive meanwhile:
    // the wake-up is a call queued on it.
    QCoro::Task<> wait();

Q_SIGNALS:
    void finished();
};

// One load at a time: a call made while a load runs waits for that load instead of starting another.
class JoinedRun {
public:
    using Work = std::function<QCoro::Task<>()>;

    // Runs `work`, or, while an earlier call's work runs, waits for that to end. The callers that
    // joined are released even when the work throws (the exception reaches only the caller that
    // started it). Safe to await while the owner is destroyed.
    QCoro::Task<> run(Work work);

    // Forgets the run in progress: the next call starts new work (the old run still ends for those
    // waiting on it).
    void reset() { m_state->running.reset(); }

private:
    struct State {
        std::shared_ptr<RunSignal> running;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace tamora
