/*
 * Runs the window effects that accompany some pet actions, chosen by action key. A trigger waits
 * for a later turn of the event loop and is then dispatched to one of three helpers. The first
 * enlarges the window until a timer restores it, the second moves it about the primary display
 * area or partly past a corner, and the third sets an overlay key that a timer clears. The two
 * that move the window ignore a new run while their m_running is set, and they catch standard
 * exceptions instead of passing them to the caller.
 */
#include "features/desktop_pet/special_actions/special_action_controller.h"

#include "core/app/app_scope.h"
#include "core/state/current_action_notifier.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/sleep_for.h"
#include "core/window/display_frames.h"
#include "core/window/window_controller.h"
#include "data/assets/action_animations.h"
#include "platform/desktop_platform.h"
#include "platform/window_service.h"

#include <algorithm>
#include <chrono>

namespace tamora {

GiantAction::GiantAction(int durationMs, QObject* parent) : QObject(parent) {
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(durationMs);
    connect(&m_restoreTimer, &QTimer::timeout, this, &GiantAction::restore);
}

// m_running stays set until restore(), so a repeat during the enlargement does nothing. The early
// exits and the catch must clear it, or later runs would be refused.
void GiantAction::run() {
    if (m_running) return;
    m_running = true;
    try {
        const std::vector<ScreenDisplay> displays = screenService().displays();
        const std::optional<QRectF> area = primaryDisplayArea(displays);
        if (!area) {
            m_running = false;
            return;
        }
        // Claimed before the window moves. The flag records that this action made the claim, so
        // only then do restore() and the catch below end it.
        m_temporaryBounds = WindowController::instance().beginTemporaryPetBounds();
        if (!m_temporaryBounds) {
            m_running = false; // another enlargement (the context menu) owns the window
            return;
        }
        windowService().setBounds(*area);
        m_restoreTimer.start();
    } catch (const std::exception& e) {
        debugLog(u"[GiantAction] error: " + errorText(e));
        if (m_temporaryBounds) {
            m_temporaryBounds = false;
            // Without this inner try, a throw while ending the claim would leave run() and skip
            // the reset of m_running.
            try {
                WindowController::instance().endTemporaryPetBounds();
            } catch (const std::exception& inner) {
                debugLog(u"[GiantAction] restore error: " + errorText(inner));
            }
        }
        m_running = false;
    }
}

void GiantAction::restore() {
    if (m_temporaryBounds) {
        // Cleared before the call, so a throw does not lead to a second attempt to end the same
        // claim.
        m_temporaryBounds = false;
        try {
            WindowController::instance().endTemporaryPetBounds();
        } catch (const std::exception& e) {
            debugLog(u"[GiantAction] restore error: " + errorText(e));
        }
    }
    m_running = false;
}

void GiantAction::dispose() {
    m_restoreTimer.stop();
}

RoamAction::RoamAction(std::mt19937 random, int hopMs, QObject* parent)
    : QObject(parent), m_random(random), m_hopMs(hopMs) {}

// The key is taken by value because the coroutine can outlive the call: after a co_await, a
// reference to the caller's string could dangle.
QCoro::Task<> RoamAction::run(QString key) {
    if (m_running) co_return;
    m_running = true;
    QPointer<RoamAction> self(this);
    try {
        const std::vector<ScreenDisplay> displays = screenService().displays();
        const std::optional<QRectF> found = primaryDisplayArea(displays);
        if (found) {
            const QRectF a = *found;
            const int scale = WindowController::instance().scalePercent();
            const QSizeF size = WindowController::petWindowSizeForScale(scale);
            const double w = size.width();
            const double h = size.height();
            const auto place = [w, h](double left, double top) {
                try {
                    windowService().setBounds(QRectF(left, top, w, h));
                } catch (const std::exception&) {
                    // One missed placement does not end the effect.
                }
            };
            // Room for the window's left edge to vary: a 1920 wide area and a 300 wide window
            // leave 1620, so a draw of 0.5 puts it 810 from the area's left. A window larger than
            // the area gets 0, not a negative range.
            const double spanX = std::max(a.width() - w, 0.0);
            const double spanY = std::max(a.height() - h, 0.0);
            if (key == u"parkour") {
                for (int hop = 0; hop < 6 && m_running; ++hop) {
                    // Two statements fix the order of the draws; as arguments of one call, C++
                    // would leave it open.
                    const double r1 = unit();
                    const double r2 = unit();
                    place(a.left() + r1 * spanX, a.top() + r2 * spanY);
                    co_await sleepFor(std::chrono::milliseconds(m_hopMs));
                    // The object may be deleted during the sleep, so this check must come before
                    // the loop condition reads m_running.
                    if (!self) co_return;
                }
            } else if (key == u"runaway") {
                const int edge = corner();
                const double r = unit();
                switch (edge) {
                case 0: place(a.left(), a.top() + r * spanY); break;
                case 1: place(a.right() - w, a.top() + r * spanY); break;
                case 2: place(a.left() + r * spanX, a.top()); break;
                default: place(a.left() + r * spanX, a.bottom() - h); break;
                }
            } else if (key == u"peek") {
                // A corner of the pet itself (not of the mostly transparent window) shows.
                const QRectF s = WindowController::spriteRectForScale(scale);
                // Half the sprite's width stays visible. With the sprite at x 100 to 200 in its
                // window, e is 50; for an area starting at 0, case 0 puts the window at -150, so
                // the sprite spans -50 to 50 and its right half shows. The vertical offsets use
                // the same e.
                const double e = s.width() / 2;
                const QRectF home = windowService().bounds();
                switch (corner()) {
                case 0: place(a.left() + e - s.right(), a.top() + e - s.bottom()); break;
                case 1: place(a.right() - e - s.left(), a.top() + e - s.bottom()); break;
                case 2: place(a.left() + e - s.right(), a.bottom() - e - s.top()); break;
                default: place(a.right() - e - s.left(), a.bottom() - e - s.top()); break;
                }
                // The bounds are read back because the window system may adjust a request, and the
                // later check for a moved window compares against the actual place.
                returnAfterPeek(home, windowService().bounds());
            }
        }
    } catch (const std::exception& e) {
        debugLog(u"[RoamAction] error: " + errorText(e));
    }
    if (self) m_running = false;
}

void RoamAction::setCurrentAction(CurrentActionNotifier* current) {
    m_currentAction = current;
}

void RoamAction::returnAfterPeek(const QRectF& home, const QRectF& placed) {
    disconnect(m_peekReturn);
    if (!m_currentAction) return; // nobody reports the clip's end: the caller brings it back
    m_peekReturn = connect(m_currentAction, &Notifier::changed, this, [this, home, placed] {
        // Changes that keep the peek clip current are passed over; the first change away from it
        // ends the wait, whether or not the window then moves back.
        if (m_currentAction && m_currentAction->state().key() == u"peek") return;
        disconnect(m_peekReturn);
        try {
            // Moved meanwhile (dragged, resized): the user put it there, leave it.
            if (windowService().bounds() != placed) return;
            windowService().setBounds(home);
        } catch (const std::exception& e) {
            debugLog(u"[RoamAction] error: " + errorText(e));
        }
    });
}

void InWindowAction::run(const QString& key, AppScope& scope) {
    scope.inWindowOverlayProvider().set(key);
    QPointer<AppScope> guard(&scope);
    // Not tied to this action: the effect must clear even when the sprite went away meanwhile.
    QTimer::singleShot(m_durationMs, &scope, [guard] {
        if (guard) guard->inWindowOverlayProvider().set(std::nullopt);
    });
}

SpecialActionController::SpecialActionController(std::mt19937 random, SpecialActionTimings timings, QObject* parent)
    : QObject(parent), m_giant(timings.giantMs), m_roam(random, timings.hopMs), m_inWindow(timings.inWindowMs) {}

void SpecialActionController::trigger(const ActionAnimation& action, AppScope& scope) {
    trigger(action.key(), scope);
}

// Deferring by a zero timer lets the caller's current work finish before the effect starts.
// Disposal and the scope's lifetime are checked again in the callback, since either can change in
// between.
void SpecialActionController::trigger(const QString& key, AppScope& scope) {
    if (m_disposed) return;
    QPointer<AppScope> guard(&scope);
    QTimer::singleShot(0, this, [this, key, guard] {
        if (!m_disposed && guard) dispatch(key, *guard);
    });
}

void SpecialActionController::dispatch(const QString& key, AppScope& scope) {
    if (key == u"giant") {
        m_giant.run();
    } else if (key == u"parkour" || key == u"runaway" || key == u"peek") {
        // Set before run(), because a peek reaches returnAfterPeek() without suspending and needs
        // the notifier there.
        m_roam.setCurrentAction(&scope.currentActionProvider());
        // The returned task is dropped: a QCoro task starts at once and continues without being
        // awaited, so for parkour this call returns at the first sleep.
        m_roam.run(key);
    } else if (key == u"mischief" || key == u"eat_icon") {
        m_inWindow.run(key, scope);
    } else if (key == u"tilt_head" || key == u"lick_paw" || key == u"beg" || key == u"chase_butterfly" ||
               key == u"toilet") {
        // The clip alone is the action.
    } else {
        debugLog(u"[SpecialActionController] no handler for " + key);
    }
}

void SpecialActionController::dispose() {
    // Set first, so a dispatch still queued by trigger() finds it and does nothing.
    m_disposed = true;
    m_giant.dispose();
    m_roam.dispose();
}

} // namespace tamora
