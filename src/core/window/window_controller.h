#pragma once

#include "core/app/app_mode.h"
#include "base/serial_queue.h"
#include "core/window/window_position_store.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tamora {

class AppScope;
class PreferenceStore;

enum class PetContextMenuSide { left, right };

// The window at its new size with its bottom-centre at `bottomCenter` (default: the current
// bottom-centre), then fitted into the display frame that holds that point.
QRectF resizeBoundsKeepingBottomCenter(const QRectF& current, const QSizeF& size, const std::vector<QRectF>& frames,
                                       std::optional<QPointF> bottomCenter = std::nullopt);

// The side of the pet on which a menu of `requiredWidth` fits on the pet's display.
PetContextMenuSide petContextMenuSideForBounds(const QRectF& bounds, const std::vector<QRectF>& frames,
                                               double requiredWidth);

// The one owner of the native window's geometry and style. It switches the window between the
// pet (frameless, transparent, on top, off the taskbar) and the main window (framed, 480 x 760,
// centred) when the app mode changes, sizes the pet window from the pet scale with the pet's feet
// kept in place, and lends the window temporarily larger bounds (context menu, giant action).
//
// Every window operation goes through the installed desktop platform, so the controller outlives
// any particular window; failures are logged and swallowed unless noted.
class WindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kMainWindowWidth = 480;
    static constexpr double kMainWindowHeight = 760;

    explicit WindowController(PreferenceStore& prefs, QObject* parent = nullptr);

    // The process-wide controller over the app's preference file, made on first use.
    static WindowController& instance();
    // Replaces the process-wide controller (nullptr restores the default). Tests only.
    static void setInstanceForTesting(WindowController* controller);

    // Geometry, all in logical pixels; percentages are normalised first.
    static double spriteExtentForScale(int scalePercent);
    static QSizeF petWindowSizeForScale(int scalePercent);
    static QRectF spriteRectForScale(int scalePercent);
    static QSizeF petContextMenuWindowSizeForScale(int scalePercent);

    // Follows the scope's app mode (window personality) and pet scale. A second call replaces the
    // first registration.
    void listen(AppScope& scope);

    void applyPetConfig(std::optional<int> scalePercent = std::nullopt);
    void applySetupConfig();

    void setPetScalePercent(int percent);
    int scalePercent() const { return m_scalePercent; }

    // Queued resizes to the pet size for `percent`; the first frame of the pet forces a native
    // re-layout and does not store the position, a scale change stores it.
    void synchronizePetWindow(int percent) { queueResize(percent, true, false); }
    void resizePetWindow(int percent) { queueResize(percent, false, true); }
    void savePosition() { m_positions.save(); }

    // Freezes the window's bottom-centre and optionally enlarges the window to `targetSize`
    // (fitted to the display unless `constrainToVisibleFrame` is false). False when temporary
    // bounds are active already. Errors reach the caller, with the temporary state undone.
    bool beginTemporaryPetBounds(std::optional<QSizeF> targetSize = std::nullopt, bool constrainToVisibleFrame = true);
    // The same with the enlarged window given whole (it holds the pet where it stands and a
    // panel beside it). False when temporary bounds are active already.
    bool beginTemporaryPetBoundsAt(const QRectF& rect);
    // Back to the pet size of the current scale at the frozen bottom-centre, fitted to its display
    // unless `fitToDisplays` is false (the pet then lands exactly where it stood). Errors reach
    // the caller.
    void endTemporaryPetBounds(bool fitToDisplays = true);
    bool temporaryBoundsActive() const { return m_temporaryBoundsActive; }
    // A pet flung off-screen or left on a display that is gone: the pet window, at the current
    // scale, goes where a first start puts it and that position is saved. Throws when there is
    // no window or no display.
    void bringPetBack();
    std::optional<QPointF> temporaryAnchor() const { return m_temporaryAnchor; }

    PetContextMenuSide preferredPetContextMenuSide(double requiredWidth);

    // The displays changed (a panel came or went, a monitor was unplugged): a pet left on no
    // display comes back onto the nearest one, a pet cut by the work area's edge moves inside it,
    // and a pet that stood on the bottom of its work area stands on its new bottom; a moved pet
    // is saved there. Only in pet mode, and not while the window is lent out (menu, giant).
    void keepPetOnDisplays();

    WindowPositionStore& positionStore() { return m_positions; }
    SerialQueue& modeQueue() { return m_modeQueue; }
    SerialQueue& resizeQueue() { return m_resizeQueue; }

Q_SIGNALS:
    // A personality switch of the mode queue finished (successfully or not).
    void personalityApplied(tamora::AppMode mode);

private:
    void queueResize(int percent, bool forceRefresh, bool persistPosition);
    void resizeNow(int scale, std::optional<QPointF> bottomCenter, bool forceRefresh, bool persistPosition,
                   bool fitToDisplays = true);
    void restoreNativeCaption();
    void rememberFrames();

    WindowPositionStore m_positions;
    int m_scalePercent = 100;
    SerialQueue m_modeQueue;
    SerialQueue m_resizeQueue;
    bool m_temporaryBoundsActive = false;
    std::optional<QPointF> m_temporaryAnchor;
    std::optional<AppMode> m_lastMode;
    QMetaObject::Connection m_modeConnection;
    QMetaObject::Connection m_scaleConnection;
    QMetaObject::Connection m_displaysConnection;
    // The work areas when the pet was last placed or checked, to tell a pet standing on one.
    std::vector<QRectF> m_lastFrames;
    bool m_displayCheckPending = false;
};

} // namespace tamora
