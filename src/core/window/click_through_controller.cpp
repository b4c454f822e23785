/*
 * Decides whether the pet window takes the mouse or lets it through. Without an input shape, a
 * timer tick turns the cursor into window coordinates, processHit() tests the mask and the extra
 * rectangles, and a changed result is sent on through setIgnore(). With an input shape no timer
 * runs; the region is rebuilt when the mask, the rectangles or the forced state change. Calls to
 * setIgnore() share one serial queue, so the native state follows them in order.
 */
#include "core/window/click_through_controller.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/window/click_through_region.h"
#include "core/window/window_controller.h"
#include "core/window/window_mouse_events.h"
#include "platform/desktop_platform.h"
#include "platform/screen_service.h"
#include "platform/window_input_shape.h"
#include "platform/window_service.h"

#include <cmath>
#include <exception>
#include <memory>

namespace tamora {

namespace {

// Beyond this a point is far outside any mask, and converting it to int would overflow.
constexpr double kFarAway = 1e8;

// Looks for a solid pixel in a disc around the point. The comparison is strict: with radius 2,
// offset (1,1) counts because 2 < 4, but (2,0) does not, as 4 < 4 fails. With radius 0 only the
// pixel itself counts. Offsets may leave the mask, since isOpaqueAt() returns false there.
bool nearOpaque(const AlphaMask& mask, int column, int row, double radius) {
    if (mask.isOpaqueAt(column, row)) return true;
    const int r = static_cast<int>(std::ceil(radius));
    const double limit = radius * radius;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy < limit && mask.isOpaqueAt(column + dx, row + dy)) return true;
        }
    }
    return false;
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString HysteresisState::toString() const {
    return u"HysteresisState(interactive: " + boolText(interactive) + u')';
}

QString ClickThroughDecision::toString() const {
    return u"ClickThroughDecision(interactive: " + boolText(interactive) + u", next: " + next.toString() + u')';
}

ClickThroughDecision hitTest(const QPointF& point, const AlphaMask& mask, HysteresisState state, double basePadding,
                             double enterPadding, double exitPadding) {
    // Floor, not a cast: -0.5 must become column -1, outside the mask, while truncation would make
    // it 0.
    const double x = std::floor(point.x());
    const double y = std::floor(point.y());
    bool interactive = false;
    // NaN fails these comparisons too, so it ends as not interactive.
    if (std::abs(x) < kFarAway && std::abs(y) < kFarAway) {
        const double radius = basePadding + (state.interactive ? exitPadding : enterPadding);
        interactive = nearOpaque(mask, static_cast<int>(x), static_cast<int>(y), std::isfinite(radius) ? radius : 0);
    }
    return {interactive, HysteresisState{interactive}};
}

ClickThroughDecision hitTestRectRegions(const QPointF& point, std::span<const QRectF> regions, HysteresisState state) {
    const double padding = state.interactive ? 2 : 0;
    bool interactive = false;
    for (const QRectF& r : regions) {
        // An empty rectangle is skipped, or the slack would give it an area. With a right edge at
        // 100, x = 101 hits only if the window is already interactive.
        if (r.left() < r.right() && r.top() < r.bottom() && point.x() >= r.left() - padding &&
            point.x() <= r.right() + padding && point.y() >= r.top() - padding && point.y() <= r.bottom() + padding) {
            interactive = true;
            break;
        }
    }
    return {interactive, HysteresisState{interactive}};
}

ClickThroughController::ClickThroughController(QObject* parent)
    : QObject(parent), spriteRect(WindowController::spriteRectForScale(100)) {
    m_pollTimer.setInterval(20);
    connect(&m_pollTimer, &QTimer::timeout, this, &ClickThroughController::pollTick);
}

QCoro::Task<> ClickThroughController::setIgnore(bool ignore) {
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };
    // Shared by the queued task and this coroutine, so the task can report its error whichever of
    // the two ends first.
    auto outcome = std::make_shared<Outcome>();
    m_ignoreQueue.enqueue([this, ignore, outcome]() -> QCoro::Task<> {
        try {
            if (usesInputShape()) {
                // The window's own pass-through flag stays off: it would replace the shape.
                setWindowIgnoreMouseEvents(false);
                applyInputShape(ignore);
            } else {
                setWindowIgnoreMouseEvents(ignore);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
        co_return;
    });
    if (!outcome->done) {
        co_await m_ignoreQueue.drained();
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
}

void ClickThroughController::applyChangedDecision(bool ignore) {
    // self and ignore are parameters, not captures: parameters are copied into the coroutine
    // frame, while the temporary lambda and its captures are gone after this statement, even if
    // the coroutine is still suspended.
    [](ClickThroughController* self, bool ignore) -> QCoro::Task<> {
        try {
            co_await self->setIgnore(ignore);
        } catch (const std::exception& e) {
            logError(u"ClickThroughController", u"poll", errorText(e));
        }
    }(this, ignore);
}

QCoro::Task<> ClickThroughController::start(AlphaMask mask) {
    if (m_started) co_return;
    // Set before the first co_await, so a second start() during the wait returns at once; a
    // failure below resets it and start() can be tried again.
    m_started = true;
    m_mask = std::move(mask);
    m_state = HysteresisState{false};
    try {
        if (m_forceInteractive) {
            m_state = HysteresisState{true};
            co_await setIgnore(false);
        } else {
            co_await setIgnore(true);
        }
        if (!usesInputShape() && !m_pollingPaused) m_pollTimer.start();
    } catch (...) {
        m_started = false;
        m_pollTimer.stop();
        throw;
    }
}

QCoro::Task<> ClickThroughController::stop() {
    m_started = false;
    // The timer stops before the wait so that no tick asks for pass-through again meanwhile.
    m_pollTimer.stop();
    co_await setIgnore(false);
    m_state = HysteresisState{false};
}

void ClickThroughController::setPollingPaused(bool paused) {
    // Remembered even before start(), which then leaves the timer off.
    m_pollingPaused = paused;
    if (paused) {
        m_pollTimer.stop();
    } else if (m_started && !usesInputShape() && !m_pollTimer.isActive()) {
        m_pollTimer.start();
    }
}

void ClickThroughController::dispose() {
    m_pollTimer.stop();
    // The window outlives the pet stage (home mode): it must not keep the pet's shape.
    if (usesInputShape()) desktopPlatform().inputShape->clearInputRegion();
}

QCoro::Task<> ClickThroughController::setForceInteractive(bool force) {
    if (force == m_forceInteractive) {
        // Re-assert: the native state may have drifted (another caller toggled the window).
        m_state = HysteresisState{force};
        if (force) {
            try {
                co_await setIgnore(false);
            } catch (const std::exception& e) {
                logError(u"ClickThroughController", u"reassert interaction", errorText(e));
            }
        } else {
            // An error here reaches the caller, while the forced branch above logs it.
            co_await setIgnore(true);
        }
        co_return;
    }
    // Set before the wait, because poll ticks return early while it is true. On release the state
    // is false to match the pass-through request; when polling, the next tick over the pet turns
    // it on again.
    m_forceInteractive = force;
    m_state = HysteresisState{force};
    try {
        co_await setIgnore(!force);
    } catch (const std::exception& e) {
        logError(u"ClickThroughController", u"setForceInteractive", errorText(e));
    }
}

void ClickThroughController::setExtraHitRegions(const std::vector<QRectF>& regions) {
    std::vector<QRectF> kept;
    for (const QRectF& r : regions) {
        if (r.left() < r.right() && r.top() < r.bottom()) kept.push_back(r);
    }
    // Every mask capture passes the regions again; rebuild the shape only when they changed.
    if (kept == m_extraHitRegions) return;
    m_extraHitRegions = std::move(kept);
    // Before start() or while forced the regions are only stored; the next setIgnore(true) builds
    // the shape from them.
    if (m_started && !m_forceInteractive && usesInputShape()) applyInputShape(true);
}

void ClickThroughController::setMask(AlphaMask mask) {
    // A still pet gives the same mask capture after capture: nothing to rebuild.
    if (m_mask && *m_mask == mask) return;
    m_mask = std::move(mask);
    if (m_started && !m_forceInteractive && usesInputShape()) applyInputShape(true);
}

bool ClickThroughController::usesInputShape() {
    return desktopPlatform().inputShape != nullptr;
}

// With an input shape, "let the mouse through" means: only the pet and the extra regions take it.
void ClickThroughController::applyInputShape(bool ignore) {
    WindowInputShape* shape = desktopPlatform().inputShape;
    if (!shape) return;
    if (!ignore || !m_mask) {
        shape->clearInputRegion();
        return;
    }
    // Converts the padding from window to mask pixels: a mask 400 wide over a sprite 200 wide
    // gives 2, so 2 px of padding become 4. An empty sprite rectangle falls back to 1 to avoid
    // dividing by zero.
    const double sx = spriteRect.width() > 0 ? m_mask->width() / spriteRect.width() : 1.0;
    shape->setInputRegion(
        clickThroughRegion(*m_mask, spriteRect, (basePadding + exitPadding) * sx, m_extraHitRegions, 2));
}

void ClickThroughController::pollTick() {
    if (!m_started || m_forceInteractive || !m_mask) return;
    try {
        const QPointF cursor = screenService().cursorScreenPoint();
        const QRectF bounds = windowService().bounds();
        processHit(cursor - bounds.topLeft());
    } catch (const std::exception& e) {
        logError(u"ClickThroughController", u"poll", errorText(e));
    }
}

void ClickThroughController::processHit(const QPointF& point) {
    if (!m_started || m_forceInteractive || !m_mask) return;
    const AlphaMask& mask = *m_mask;
    const double sx = mask.width() / spriteRect.width();
    const double sy = mask.height() / spriteRect.height();
    // Window to mask pixels: with the sprite at x = 50 and a scale of 2, window x = 80 becomes (80
    // - 50) * 2 = 60.
    const QPointF maskPoint((point.x() - spriteRect.left()) * sx, (point.y() - spriteRect.top()) * sy);
    const ClickThroughDecision a =
        hitTest(maskPoint, mask, m_state, basePadding * sx, enterPadding * sx, exitPadding * sx);
    // Takes the point in window coordinates, as the rectangles are. Both tests get the same old
    // state, so once the window is interactive both use their exit margin, whichever of them
    // caught the pointer.
    const ClickThroughDecision b = hitTestRectRegions(point, m_extraHitRegions, m_state);
    const bool interactive = a.interactive || b.interactive;
    const bool previous = m_state.interactive;
    m_state = HysteresisState{interactive};
    if (interactive != previous) {
        applyChangedDecision(m_forceInteractive ? false : !interactive);
    }
}

} // namespace tamora
