/*
 * Turns a periodic poll of the clock into one-shot idle events. Each tick compares the time with
 * the last interaction and latches a flag per event; an interaction moves the reference time,
 * clears both flags and reports a wake-up if either was set. Ticks do nothing until start() has
 * set the reference time.
 */
#include "core/idle/idle_detector.h"

#include "base/clock.h"
#include "base/log.h"
#include "core/idle/taunt_library.h"

namespace tamora {

IdleDetector::IdleDetector(std::mt19937 random, IdleDetectorTimings timings, QObject* parent)
    : QObject(parent), m_timings(timings), m_random(random), m_currentTaunt(bootTaunt()) {
    m_timer.setInterval(m_timings.tickMs);
    connect(&m_timer, &QTimer::timeout, this, &IdleDetector::tick);
}

void IdleDetector::start() {
    m_lastInteraction = appClock().nowMs();
    m_sleepEmitted = false;
    m_tauntEmitted = false;
    m_timer.start();
}

void IdleDetector::pause() {
    m_timer.stop();
}

void IdleDetector::resume() {
    if (!m_closed && m_lastInteraction) m_timer.start();
}

void IdleDetector::tick() {
    if (!m_lastInteraction) return;
    const qint64 idle = appClock().nowMs() - *m_lastInteraction;
    // The two checks are independent: with the default delays, a first tick at 700 s idle sends
    // sleep and then taunt.
    if (!m_sleepEmitted && idle >= m_timings.sleepDelayMs) {
        m_sleepEmitted = true;
        send(IdleEvent::sleep);
        debugLog(u"[IdleDetector] sleep event after " + QString::number(idle / 1000) + u"s idle");
    }
    if (!m_tauntEmitted && idle >= m_timings.tauntDelayMs) {
        m_tauntEmitted = true;
        m_currentTaunt = randomTaunt(m_random);
        send(IdleEvent::taunt);
        debugLog(u"[IdleDetector] taunt event: " + m_currentTaunt);
    }
}

void IdleDetector::recordInteraction() {
    const bool wasIdle = m_sleepEmitted || m_tauntEmitted;
    m_lastInteraction = appClock().nowMs();
    m_sleepEmitted = false;
    m_tauntEmitted = false;
    if (wasIdle) send(IdleEvent::wakeUp);
}

void IdleDetector::send(IdleEvent event) {
    if (m_closed) return;
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            // Tested again on delivery, because dispose() may run while the event is still queued.
            if (!m_closed) Q_EMIT idleEvent(event);
        },
        Qt::QueuedConnection);
}

void IdleDetector::dispose() {
    m_timer.stop();
    m_closed = true;
}

} // namespace tamora
