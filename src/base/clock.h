#pragma once

#include <QString>
#include <QtGlobal>

namespace tamora {

// Wall clock in epoch milliseconds. Replaceable in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
};

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
};

// The process clock (a SystemClock unless a test installed another one).
Clock& appClock();
// Installs `clock` as the process clock; nullptr restores the system clock. Tests only.
void setAppClockForTesting(Clock* clock);

// Epoch milliseconds of local midnight at the start of the calendar day of `epochMs`.
qint64 localMidnightMs(qint64 epochMs);

// The app's one way of writing a moment for people, in local time whatever the system's locale:
// "2027-01-02", and with the time of day "2027-01-02 09:05".
QString localDateText(qint64 epochMs);
QString localDateTimeText(qint64 epochMs);

} // namespace tamora
