#pragma once

#include "base/clock.h"

namespace tamora::test {

// A clock that stands still until told to move; installed as the process clock while it lives.
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 nowMs) : m_now(nowMs) { setAppClockForTesting(this); }
    ~FakeClock() override { setAppClockForTesting(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    qint64 nowMs() const override { return m_now; }
    void set(qint64 nowMs) { m_now = nowMs; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

} // namespace tamora::test
