#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>

namespace tamora {

// Runs asynchronous jobs strictly one after another, in the order they were queued.
// A failing job is reported to the error handler and does not stop the jobs behind it.
class SerialQueue final : public QObject {
    Q_OBJECT
public:
    using Job = std::function<QCoro::Task<>()>;
    using ErrorHandler = std::function<void(const QString& error)>;

    explicit SerialQueue(ErrorHandler onError = {}, QObject* parent = nullptr);

    void enqueue(Job job);
    bool isIdle() const { return !m_running && m_jobs.empty(); }

    // Completes once every job queued so far (and any queued meanwhile) has finished.
    QCoro::Task<> drained();

Q_SIGNALS:
    void becameIdle();

private:
    QCoro::Task<> run();

    ErrorHandler m_onError;
    std::deque<Job> m_jobs;
    bool m_running = false;
};

} // namespace tamora
