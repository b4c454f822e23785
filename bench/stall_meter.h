#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace tamora::bench {

// Longest gap between 5 ms ticks beyond the interval, while it runs.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_last - 5);
            m_last = now;
            m_peakRss = std::max(m_peakRss, residentKb());
        });
    }
    void start() {
        m_worst = 0;
        m_peakRss = residentKb();
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_worst;
    }
    qint64 peakRssKb() const { return m_peakRss; }
    static qint64 residentKb() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_peakRss = 0;
};

// CPU time of this thread, in milliseconds: a frame's own work, without the time the (shared)
// machine gave to other processes.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Median, 99th percentile and worst of a pass's frame times.
struct Spread {
    double median = 0, p99 = 0, worst = 0;
};

inline Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    if (n == 0) return {};
    return {values[n / 2], values[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.99))], values.back()};
}

// The frames of a pass on the UI thread: each frame's wall time, the thread's own CPU time, and
// its context switches — voluntary (it waited: a lock, a read) or involuntary (the machine ran
// something else) — so a frame the shared machine slowed can be told from one the app made slow.
class FrameRecorder {
public:
    void begin() {
        m_cpu = threadCpuMs();
        m_switches = switches();
        m_wall.start();
    }
    void end() {
        const double wall = static_cast<double>(m_wall.nsecsElapsed()) / 1e6;
        const Switches now = switches();
        m_walls.push_back(wall);
        m_cpus.push_back(threadCpuMs() - m_cpu);
        if (wall >= m_worst.wall) {
            m_worst = {wall, m_cpus.back(), now.voluntary - m_switches.voluntary, now.involuntary - m_switches.involuntary};
        }
    }
    std::size_t count() const { return m_walls.size(); }
    // Two lines: wall and UI-thread spreads, then the worst wall frame taken apart.
    void print(const char* indent) const {
        const Spread wall = spread(m_walls);
        const Spread cpu = spread(m_cpus);
        std::printf("%sframe (wall)      median %.2f ms, p99 %.2f ms, worst %.2f ms\n"
                    "%sframe (UI thread) median %.2f ms, p99 %.2f ms, worst %.2f ms\n"
                    "%sworst wall frame: %.2f ms, UI thread %.2f ms, %ld voluntary / %ld involuntary switches\n",
                    indent, wall.median, wall.p99, wall.worst, indent, cpu.median, cpu.p99, cpu.worst, indent,
                    m_worst.wall, m_worst.cpu, m_worst.voluntary, m_worst.involuntary);
    }

private:
    struct Switches {
        long voluntary = 0, involuntary = 0;
    };
    static Switches switches() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {usage.ru_nvcsw, usage.ru_nivcsw};
    }
    struct Worst {
        double wall = 0, cpu = 0;
        long voluntary = 0, involuntary = 0;
    };
    QElapsedTimer m_wall;
    double m_cpu = 0;
    Switches m_switches;
    std::vector<double> m_walls, m_cpus;
    Worst m_worst;
};

} // namespace tamora::bench
