/*
 * Drains a queue of coroutine jobs with a single loop: enqueue starts it when none is running,
 * otherwise the running loop picks the job up.
 */
#include "base/serial_queue.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace tamora {

SerialQueue::SerialQueue(ErrorHandler onError, QObject* parent)
    : QObject(parent), m_onError(std::move(onError)) {}

void SerialQueue::enqueue(Job job) {
    m_jobs.push_back(std::move(job));
    if (!m_running) {
        run(); // detached: the coroutine frame frees itself when it finishes
    }
}

QCoro::Task<> SerialQueue::drained() {
    if (isIdle()) {
        co_return;
    }
    co_await qCoro(this, &SerialQueue::becameIdle);
}

QCoro::Task<> SerialQueue::run() {
    m_running = true;
    QPointer<SerialQueue> self(this);
    while (!m_jobs.empty()) {
        // Moved into this frame so that the callable and its captures outlive the job's
        // suspension.
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        QString failure;
        try {
            co_await job();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // The queue may be destroyed while a job is awaited, so check before touching members.
        if (!self) {
            co_return; // the owner is gone; nothing is left to report to
        }
        if (!failure.isNull() && m_onError) {
            m_onError(failure);
        }
    }
    // Cleared before the signal, so listeners see an idle queue.
    m_running = false;
    Q_EMIT becameIdle();
}

} // namespace tamora
