/*
 * Supplies the current time through a replaceable process clock, and turns epoch milliseconds into
 * local calendar days and text.
 */
#include "base/clock.h"

#include <QDateTime>

namespace tamora {

qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

namespace {
SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;
} // namespace

Clock& appClock() {
    return *g_clock;
}

void setAppClockForTesting(Clock* clock) {
    g_clock = clock ? clock : &g_systemClock;
}

qint64 localMidnightMs(qint64 epochMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime);
    // startOfDay gives the first moment that exists on that date, so a day whose midnight is
    // skipped by a daylight-saving change still works.
    return local.date().startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

QString localDateText(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd"));
}

QString localDateTimeText(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace tamora
