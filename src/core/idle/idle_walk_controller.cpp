#include "core/idle/idle_walk_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/window/display_frames.h"
#include "core/window/window_controller.h"
#include "platform/desktop_platform.h"
#include "platform/window_service.h"

#include <algorithm>
#include <limits>

namespace tamora {

QRectF idleWalkVisibleFrame(const QRectF& spriteRect, const std::vector<QRectF>& frames, const QRectF& windowBounds) {
    // The sprite rectangle is relative to the window: a window at (100, 50) with the sprite centre
    // at (60, 80) gives the screen point (160, 130).
    const QPointF p = windowBounds.topLeft() + spriteRect.center();
    for (const QRectF& f : frames) {
        if (frameContains(f, p)) return f;
    }
    QRectF nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const QRectF& f : frames) {
        const QPointF d = f.center() - p;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance < best) {
            best = distance;
            nearest = f;
        }
    }
    return nearest;
}

double idleWalkTargetLeft(const QRectF& spriteRect, const QRectF& frame, const QRectF& windowBounds, bool right) {
    const double wanted = right ? frame.right() - spriteRect.right() : frame.left() - spriteRect.left();
    // The whole window stays on its display: window managers and compositors stop a window at the
    // edge of the screen anyway (the pet would end short of where the walk thinks it is), and the
    // position saved must be where the window really stands.
    const double last = std::max(frame.left(), frame.right() - windowBounds.width());
    return std::clamp(wanted, frame.left(), last);
}

IdleWalkController::IdleWalkController(Hooks hooks, IdleWalkTimings timings, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)) {
    m_scheduleTimer.setSingleShot(true);
    m_scheduleTimer.setInterval(timings.walkIntervalMs);
    m_moveTimer.setInterval(timings.stepMs);
    // Passes the generation stamped when the timer was armed, not the latest one, so a timeout
    // from before a cancel fails the current() check.
    connect(&m_scheduleTimer, &QTimer::timeout, this, [this] { beginWalk(m_timerGeneration); });
    connect(&m_moveTimer, &QTimer::timeout, this, [this] { advance(m_timerGeneration); });
}

void IdleWalkController::start() {
    if (m_disposed) return;
    cancel(true);
    m_direction = IdleWalkDirection::left;
    schedule();
}

void IdleWalkController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    cancel(false);
}

void IdleWalkController::schedule() {
    if (m_disposed) return;
    m_timerGeneration = m_generation;
    m_scheduleTimer.start();
}

void IdleWalkController::cancel(bool notify) {
    ++m_generation;
    m_scheduleTimer.stop();
    m_moveTimer.stop();
    const bool wasWalking = m_walking;
    m_walking = false;
    m_currentBounds.reset();
    m_targetLeft.reset();
    m_ground.reset();
    if (wasWalking && notify && m_hooks.onWalkEnd) m_hooks.onWalkEnd();
}

void IdleWalkController::beginWalk(int generation) {
    if (!current(generation)) return;
    // Nor while the window is enlarged (the menu, a giant pet): it is not the pet's window then.
    if (!m_hooks.canStart() || WindowController::instance().temporaryBoundsActive()) {
        schedule();
        return;
    }
    try {
        // A window the app cannot move (native Wayland) does not walk: the clip would play on the
        // spot while the saved bounds told of a walk that never happened.
        if (!windowService().canPlaceWindow()) {
            schedule();
            return;
        }
        const QRectF bounds = windowService().bounds();
        const std::vector<QRectF> frames = visibleFrames(screenService().displays());
        if (!current(generation)) return;
        if (frames.empty()) {
            schedule();
            return;
        }
        const QRectF sprite = WindowController::spriteRectForScale(m_hooks.scalePercent());
        const QRectF frame = idleWalkVisibleFrame(sprite, frames, bounds);
        const bool right = m_direction == IdleWalkDirection::right;
        const double target = idleWalkTargetLeft(sprite, frame, bounds, right);
        m_targetLeft = target;
        m_ground = frame.bottom();
        m_currentBounds = bounds;
        m_walking = true;
        m_hooks.onWalkStart(m_direction);
        if (!current(generation)) return; // the start hook ended the walk
        if (right ? target > bounds.left() : target < bounds.left()) {
            m_timerGeneration = generation;
            m_moveTimer.start();
            return;
        }
        const QRectF atEdge(target, *m_ground - bounds.height(), bounds.width(), bounds.height());
        windowService().setBounds(atEdge);
        if (current(generation)) {
            m_currentBounds = atEdge;
            finish(generation);
        }
    } catch (const std::exception& e) {
        logError(u"IdleWalkController", u"start", errorText(e));
        if (current(generation)) {
            const bool wasWalking = m_walking;
            m_walking = false;
            if (wasWalking) m_hooks.onWalkEnd();
            schedule();
        }
    }
}

void IdleWalkController::advance(int generation) {
    if (!current(generation) || !m_walking || m_stepping || !m_currentBounds || !m_targetLeft) return;
    if (WindowController::instance().temporaryBoundsActive()) {
        // The window was enlarged under the walk: stop without moving or saving it.
        m_moveTimer.stop();
        m_walking = false;
        m_hooks.onWalkEnd();
        schedule();
        return;
    }
    m_stepping = true;
    try {
        const QRectF from = *m_currentBounds;
        const double target = *m_targetLeft;
        const double next = m_direction == IdleWalkDirection::right ? std::min(target, from.left() + kStepPixels)
                                                                    : std::max(target, from.left() - kStepPixels);
        // The window may have been resized meanwhile (the tray's size slider): keep its size now,
        // its feet on the bottom of the work area.
        const QRectF now = windowService().bounds();
        const QRectF to(next, m_ground.value_or(now.bottom()) - now.height(), now.width(), now.height());
        windowService().setBounds(to);
        if (current(generation)) {
            m_currentBounds = to;
            if (next == target) finish(generation);
        }
    } catch (const std::exception& e) {
        logError(u"IdleWalkController", u"move", errorText(e));
        if (current(generation)) {
            m_moveTimer.stop();
            m_walking = false;
            m_hooks.onWalkEnd();
            schedule();
        }
    }
    m_stepping = false;
}

void IdleWalkController::finish(int generation) {
    if (!current(generation) || !m_walking) return;
    m_moveTimer.stop();
    m_walking = false;
    m_hooks.onWalkEnd();
    m_direction = m_direction == IdleWalkDirection::left ? IdleWalkDirection::right : IdleWalkDirection::left;
    try {
        WindowController::instance().savePosition();
    } catch (const std::exception& e) {
        // A failed save is only logged; the next walk is still scheduled.
        logError(u"IdleWalkController", u"position save", errorText(e));
    }
    if (current(generation)) schedule();
}

} // namespace tamora
