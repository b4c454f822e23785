#pragma once

#include "base/serial_queue.h"
#include "core/window/alpha_mask.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <span>
#include <vector>

namespace tamora {

struct HysteresisState {
    bool interactive = false;
    bool operator==(const HysteresisState&) const = default;
    QString toString() const;
};

struct ClickThroughDecision {
    bool interactive = false;
    HysteresisState next;
    bool operator==(const ClickThroughDecision&) const = default;
    QString toString() const;
};

// Is the mask point (in mask pixels) on the pet? The search radius is base + enter while the
// window lets the mouse through and base + exit while it takes it, so the pointer may cross the
// pet's anti-aliased edge without the window flickering between the two.
ClickThroughDecision hitTest(const QPointF& point, const AlphaMask& mask, HysteresisState state, double basePadding,
                             double enterPadding, double exitPadding);

// Is the window point inside one of the extra interactive rectangles (2 px of slack once
// interactive, edges included)?
ClickThroughDecision hitTestRectRegions(const QPointF& point, std::span<const QRectF> regions, HysteresisState state);

// Switches the whole pet window between letting the mouse through (over transparent pixels) and
// taking it (over the pet, the speech bubble, or while the shell forces it). Where the window has
// an input shape (desktopPlatform().inputShape) the window system does the hit test: the shape
// is the pet's opaque pixels grown by base + exit padding plus the extra regions (2 px of slack),
// and the whole window while forced, so nothing runs while the mouse moves or rests. Elsewhere it
// polls the cursor every 20 ms. A poll tick reads the cursor and the window bounds and allocates
// nothing; the native call is made only when the decision changes, strictly in request order.
class ClickThroughController final : public QObject {
    Q_OBJECT
public:
    explicit ClickThroughController(QObject* parent = nullptr);

    double basePadding = 0;
    double enterPadding = 0;
    double exitPadding = 2;
    // Where the mask lies in window coordinates; the shell keeps it equal to the sprite rectangle.
    QRectF spriteRect;

    int pollInterval() const { return m_pollTimer.interval(); }
    void setPollInterval(int ms) { m_pollTimer.setInterval(ms); }

    // Starts polling with the first captured mask; the window lets the mouse through until the
    // cursor reaches the pet (or takes it at once when forced). Errors reach the caller.
    QCoro::Task<> start(AlphaMask mask);
    // Stops polling; the window takes the mouse again. Errors reach the caller.
    QCoro::Task<> stop();
    void dispose();
    // While the window is hidden the cursor poll rests; the window's state is left as it is.
    void setPollingPaused(bool paused);
    QCoro::Task<> setForceInteractive(bool force);
    // Keeps only non-empty rectangles (window coordinates).
    void setExtraHitRegions(const std::vector<QRectF>& regions);

    // The mask of the latest capture.
    void setMask(AlphaMask mask);
    const std::optional<AlphaMask>& mask() const { return m_mask; }
    const std::vector<QRectF>& extraHitRegions() const { return m_extraHitRegions; }
    HysteresisState state() const { return m_state; }
    bool started() const { return m_started; }
    bool forceInteractive() const { return m_forceInteractive; }
    bool polling() const { return m_pollTimer.isActive(); }
    // The window system does the hit test (an input shape is installed).
    static bool usesInputShape();

    // One poll: cursor and window bounds, then processHit. Public for benchmarks and tests.
    void pollTick();
    // Decides for a point in window coordinates and tells the window when the decision changed.
    void processHit(const QPointF& point);

private:
    QCoro::Task<> setIgnore(bool ignore);
    void applyChangedDecision(bool ignore);
    void applyInputShape(bool ignore);

    QTimer m_pollTimer;
    std::optional<AlphaMask> m_mask;
    HysteresisState m_state;
    bool m_started = false;
    bool m_forceInteractive = false;
    bool m_pollingPaused = false;
    std::vector<QRectF> m_extraHitRegions;
    SerialQueue m_ignoreQueue;
};

} // namespace tamora
