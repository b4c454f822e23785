#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <random>

namespace tamora {

enum class IdleEvent { sleep, taunt, wakeUp };

struct IdleDetectorTimings {
    qint64 sleepDelayMs = 180'000;
    qint64 tauntDelayMs = 600'000;
    int tickMs = 10'000;
};

// Measures the time since the user last interacted with the pet: `sleep` after 3 minutes,
// `taunt` after 10 (each once per idle period), `wakeUp` at the next interaction after either.
// Events arrive asynchronously (after the current event-loop turn) and stop with dispose().
class IdleDetector final : public QObject {
    Q_OBJECT
public:
    explicit IdleDetector(std::mt19937 random = std::mt19937(std::random_device{}()), IdleDetectorTimings timings = {},
                          QObject* parent = nullptr);

    void start();
    // Stops and resumes the checks without forgetting when the user last interacted.
    void pause();
    void resume();
    void recordInteraction();
    void dispose();
    QString currentTaunt() const { return m_currentTaunt; }

    // One poll of the idle time; the 10 s timer calls it.
    void tick();

Q_SIGNALS:
    void idleEvent(tamora::IdleEvent event);

private:
    void send(IdleEvent event);

    IdleDetectorTimings m_timings;
    std::mt19937 m_random;
    QTimer m_timer;
    std::optional<qint64> m_lastInteraction;
    bool m_sleepEmitted = false;
    bool m_tauntEmitted = false;
    bool m_closed = false;
    QString m_currentTaunt;
};

} // namespace tamora
