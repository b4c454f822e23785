#pragma once

#include "core/idle/idle_walk_direction.h"

#include <QObject>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace tamora {

// The display frame a walk uses: the one under the sprite's centre, else the nearest one (the
// earlier on equal distance). An empty rectangle without frames.
QRectF idleWalkVisibleFrame(const QRectF& spriteRect, const std::vector<QRectF>& frames, const QRectF& windowBounds);

// Where a walk ends: the sprite's edge at the frame's edge in the walking direction, as far as the
// window (`windowBounds`' width) stays inside the frame.
double idleWalkTargetLeft(const QRectF& spriteRect, const QRectF& frame, const QRectF& windowBounds, bool right);

struct IdleWalkTimings {
    int walkIntervalMs = 60'000;
    int stepMs = 33;
};

// Walks the pet window sideways to the edge of its display after a minute without interaction,
// at 96 px/s, its feet on the bottom of the display's work area, saves the position and turns
// round for the next walk. Every cancel bumps a
// generation counter, so timers and continuations of an older walk do nothing.
class IdleWalkController final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> canStart;
        std::function<int()> scalePercent;
        std::function<void(IdleWalkDirection)> onWalkStart;
        std::function<void()> onWalkEnd;
    };
    // 96 logical pixels per second at one step every 33 ms.
    static constexpr double kStepPixels = 3.168;

    explicit IdleWalkController(Hooks hooks, IdleWalkTimings timings = {}, QObject* parent = nullptr);

    // (Re)starts the waiting period; a walk in progress ends and the next one goes left.
    void start();
    void dispose();
    // Ends a walk (or the wait for one) until the next start().
    void stop() { cancel(true); }

    IdleWalkDirection direction() const { return m_direction; }
    bool walking() const { return m_walking; }
    int generation() const { return m_generation; }
    bool waiting() const { return m_scheduleTimer.isActive(); }

private:
    void schedule();
    void beginWalk(int generation);
    void advance(int generation);
    void finish(int generation);
    void cancel(bool notify);
    bool current(int generation) const { return !m_disposed && m_generation == generation; }

    Hooks m_hooks;
    IdleWalkDirection m_direction = IdleWalkDirection::left;
    bool m_walking = false;
    bool m_stepping = false;
    bool m_disposed = false;
    int m_generation = 0;
    int m_timerGeneration = 0;
    QTimer m_scheduleTimer;
    QTimer m_moveTimer;
    std::optional<QRectF> m_currentBounds;
    std::optional<double> m_targetLeft;
    // The bottom of the work area the walk goes along.
    std::optional<double> m_ground;
};

} // namespace tamora
