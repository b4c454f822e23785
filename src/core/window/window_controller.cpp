/*
 * Sizes, places and styles the application window as it switches between the desktop pet and the
 * setup window. listen() follows the mode, scale and display notifiers; mode changes and resizes
 * run through queues, display changes through a zero timer. Geometry hangs on the bottom centre of
 * the window, the pet's feet, so the pet stays put while the window around it changes size.
 * Temporary bounds suspend ordinary resizing and display following: their begin call stores the
 * feet, and their end call restores the size of the current scale there.
 */
#include "core/window/window_controller.h"

#include "core/app/app_scope.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/persistence/app_state_repository.h"
#include "core/window/display_frames.h"
#include "core/window/pet_scale.h"
#include "core/window/window_mouse_events.h"
#include "platform/desktop_platform.h"
#include "platform/platform_services.h"
#include "platform/screen_service.h"
#include "platform/window_service.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

#include <algorithm>

namespace tamora {

namespace {

// Not owned: whoever sets it must clear it with null before destroying the controller.
WindowController* g_instanceOverride = nullptr;

Brightness platformBrightness() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                                : Brightness::light;
}

// A length of 360 starting at 1800 in a frame from 0 to 1920 moves to 1560. The length test also
// keeps std::clamp from getting a lower bound above its upper one, which is undefined; an
// oversized length starts at the frame's start.
double fitAxis(double start, double length, double frameStart, double frameEnd) {
    return length < frameEnd - frameStart ? std::clamp(start, frameStart, frameEnd - length) : frameStart;
}

} // namespace

// Places the new size on the old feet, then shifts it into one frame. A 360x400 window at (100,
// 100) has its feet at (280, 500); growing to 450x550 gives left 55 and top -50, and a frame
// starting at (0, 0) pushes the top to 0, so the feet end at 550. The feet are therefore kept only
// where the frame has room.
QRectF resizeBoundsKeepingBottomCenter(const QRectF& current, const QSizeF& size, const std::vector<QRectF>& frames,
                                       std::optional<QPointF> bottomCenter) {
    const QPointF anchor = bottomCenter.value_or(bottomCenterOf(current));
    const QRectF target(anchor.x() - size.width() / 2, anchor.y() - size.height(), size.width(), size.height());
    // An empty list switches fitting off; callers pass one on purpose when the window may hang
    // over a display's edge.
    if (frames.empty()) return target;
    const QRectF* frame = nullptr;
    for (const QRectF& f : frames) {
        if (frameContains(f, anchor)) {
            frame = &f;
            break;
        }
    }
    if (!frame) {
        for (const QRectF& f : frames) {
            if (frameContains(f, current.center())) frame = &f; // the last one wins
        }
    }
    // The last resort is the first frame, not the nearest one that homeFrame would pick.
    if (!frame) frame = &frames.front();
    return {fitAxis(target.left(), target.width(), frame->left(), frame->right()),
            fitAxis(target.top(), target.height(), frame->top(), frame->bottom()), target.width(), target.height()};
}

PetContextMenuSide petContextMenuSideForBounds(const QRectF& bounds, const std::vector<QRectF>& frames,
                                               double requiredWidth) {
    const QPointF anchor = bottomCenterOf(bounds);
    const QRectF* frame = homeFrame(frames, anchor, bounds.center());
    if (!frame) return PetContextMenuSide::right;
    // Room is measured from the feet, not from the window's edge: with the feet at 1500 and the
    // frame ending at 1920, a width of 420 still opens right and 421 opens left.
    return requiredWidth <= frame->right() - anchor.x() ? PetContextMenuSide::right : PetContextMenuSide::left;
}

WindowController::WindowController(PreferenceStore& prefs, QObject* parent)
    : QObject(parent), m_positions(prefs),
      m_resizeQueue([](const QString& error) { logError(u"WindowController", u"resizePetWindow", error); }) {}

WindowController& WindowController::instance() {
    if (g_instanceOverride) return *g_instanceOverride;
    // Deliberately never destroyed: queued window work may still run while the app shuts down.
    static auto* controller = new WindowController(preferenceStore());
    return *controller;
}

void WindowController::setInstanceForTesting(WindowController* controller) {
    g_instanceOverride = controller;
}

double WindowController::spriteExtentForScale(int scalePercent) {
    // Normalising first means a raw 103 counts as 105 and gives 157.5, the same as the stored
    // scale would.
    return normalizePetScalePercent(scalePercent) * 150.0 / 100.0;
}

QSizeF WindowController::petWindowSizeForScale(int scalePercent) {
    const double extent = spriteExtentForScale(scalePercent);
    // The minimums hold at small scales: 100 percent gives 360x400, and 25 percent the same window
    // around a 37.5 sprite. At 300 percent the sprite is 450 and the window 450x700.
    return {std::max(extent, 360.0), std::max(extent + 250.0, 400.0)};
}

QRectF WindowController::spriteRectForScale(int scalePercent) {
    const double extent = spriteExtentForScale(scalePercent);
    const QSizeF window = petWindowSizeForScale(scalePercent);
    // The sprite sits at the bottom centre of the window, at (105, 250) for 100 percent. This is
    // what makes the window's bottom centre the pet's feet, so change it together with the
    // anchoring code.
    return {(window.width() - extent) / 2, window.height() - extent, extent, extent};
}

QSizeF WindowController::petContextMenuWindowSizeForScale(int scalePercent) {
    // The height is that of the largest scale whatever the current one, so only the width follows
    // the scale: 1090x700 at 100 percent.
    return {spriteExtentForScale(scalePercent) + 940.0, petWindowSizeForScale(kMaxPetScalePercent).height()};
}

void WindowController::listen(AppScope& scope) {
    // Dropping the old connections first lets listen() be called again with another scope without
    // handling each change twice.
    disconnect(m_modeConnection);
    disconnect(m_scaleConnection);
    AppModeNotifier& mode = scope.appModeProvider();
    // The current mode is only recorded; no configuration is applied for it until the mode
    // changes.
    m_lastMode = mode.state();
    m_modeConnection = connect(&mode, &Notifier::changed, this, [this, &mode] {
        const AppMode next = mode.state();
        if (m_lastMode == next) return;
        m_lastMode = next;
        // The task carries its own copy of the mode, so it applies the change it was queued for
        // even if the mode has moved on since.
        m_modeQueue.enqueue([this, next]() -> QCoro::Task<> {
            if (next == AppMode::pet) {
                applyPetConfig();
            } else {
                applySetupConfig();
            }
            // Sent even when a window call failed, because both configuration methods log standard
            // exceptions instead of passing them on.
            Q_EMIT personalityApplied(next);
            co_return;
        });
    });
    PetScaleNotifier& scale = scope.petScaleProvider();
    setPetScalePercent(scale.state());
    // This updates the stored scale only; the window itself changes size through queueResize or
    // the next configuration.
    m_scaleConnection = connect(&scale, &Notifier::changed, this, [this, &scale] { setPetScalePercent(scale.state()); });
    disconnect(m_displaysConnection);
    if (ScreenService* screens = desktopPlatform().screens) {
        // Several changes arrive together (a monitor unplugged): one check after them.
        m_displaysConnection = connect(screens, &ScreenService::displaysChanged, this, [this] {
            if (m_displayCheckPending) return;
            m_displayCheckPending = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before the check, so a display change arriving during it schedules
                // another one.
                m_displayCheckPending = false;
                try {
                    keepPetOnDisplays();
                } catch (const std::exception& e) {
                    logError(u"WindowController", u"follow displays", errorText(e));
                }
            });
        });
    }
}

void WindowController::rememberFrames() {
    try {
        m_lastFrames = visibleFrames(screenService().displays());
    } catch (const std::exception&) {
        // Without known frames the next display check treats the pet as not standing and merely
        // clamps it.
        m_lastFrames.clear();
    }
}

void WindowController::keepPetOnDisplays() {
    // Temporary bounds are left alone, as their end call fits the pet to the displays itself when
    // asked to.
    if (m_lastMode != AppMode::pet || m_temporaryBoundsActive) return;
    WindowService& window = windowService();
    if (!window.canPlaceWindow()) return;
    const std::vector<QRectF> frames = visibleFrames(screenService().displays());
    if (frames.empty()) return;
    const QRectF bounds = window.bounds();
    const QPointF feet = bottomCenterOf(bounds);
    // Was it standing on the bottom of the work area it was on?
    bool standing = false;
    for (const QRectF& f : m_lastFrames) {
        // Compared with the frames from before the change, since the new ones no longer tell where
        // the floor was. With a bottom at 1040, feet at 1039.5 count as standing and feet at 1039
        // do not.
        if (f.left() <= feet.x() && feet.x() < f.right() && qAbs(f.bottom() - feet.y()) < 1) standing = true;
    }
    m_lastFrames = frames;
    const QRectF* home = homeFrame(frames, feet, bounds.center());
    QRectF next = clampIntoFrame(bounds, *home);
    // Clamping alone would leave the pet floating when the work area grows: if the bottom moves
    // from 1040 to 1080, a standing pet goes down 40 with it.
    if (standing) next.moveBottom(home->bottom());
    next = clampIntoFrame(next, *home);
    // An unchanged position is neither applied nor saved again.
    if (next == bounds) return;
    window.setBounds(next);
    m_positions.save();
}

void WindowController::setPetScalePercent(int percent) {
    m_scalePercent = normalizePetScalePercent(percent);
}

// Without a scale the current one is kept. The first window call that throws ends the sequence: it
// is logged, and the later settings are not applied.
void WindowController::applyPetConfig(std::optional<int> scalePercent) {
    if (scalePercent) {
        setPetScalePercent(*scalePercent);
    }
    // The mode switch ends any temporary bounds without restoring them, as the position is set
    // afresh below. A flag left on would make queueResize skip every later resize.
    m_temporaryBoundsActive = false;
    m_temporaryAnchor.reset();
    try {
        const QSizeF size = petWindowSizeForScale(m_scalePercent);
        WindowService& window = windowService();
        window.setFrameless();
        window.setBackgroundColor(QColor(0, 0, 0, 0));
        window.setSize(size);
        m_positions.restoreAndApply(size);
        // Taken after placement as the baseline that keepPetOnDisplays compares the next display
        // change with.
        rememberFrames();
        window.setAlwaysOnTop(true);
        window.setSkipTaskbar(true);
        // Switching workspaces never leaves the pet behind.
        window.setVisibleOnAllWorkspaces(true);
        // A click on the pet (or through it) leaves the keyboard where the user was typing; the
        // context menu lends the window the focus while it is open.
        window.setFocusable(false);
        window.setHasShadow(false);
        window.setResizable(false);
        setWindowIgnoreMouseEvents(false);
    } catch (const std::exception& e) {
        logError(u"WindowController", u"applyPetConfig", errorText(e));
    }
}

void WindowController::applySetupConfig() {
    m_temporaryBoundsActive = false;
    m_temporaryAnchor.reset();
    try {
        // Setup needs ordinary mouse input, so any click-through left from pet mode is switched
        // off before the restyling.
        setWindowIgnoreMouseEvents(false);
        WindowService& window = windowService();
        window.setTitleBarStyle(TitleBarStyle::normal, true);
        restoreNativeCaption();
        window.setAlwaysOnTop(false);
        window.setSkipTaskbar(false);
        window.setVisibleOnAllWorkspaces(false);
        window.setFocusable(true);
        window.setHasShadow(true);
        window.setResizable(false);
        window.setSize(QSizeF(kMainWindowWidth, kMainWindowHeight));
        window.center();
    } catch (const std::exception& e) {
        logError(u"WindowController", u"applySetupConfig", errorText(e));
    }
    // Once more at the end: a style change above may have given the window its old caption back.
    restoreNativeCaption();
}

// Theme and title are tried separately, so a failure in the first does not cost the window its
// title.
void WindowController::restoreNativeCaption() {
    try {
        restoreNormalFrame();
        windowService().setBrightness(platformBrightness());
    } catch (const std::exception& e) {
        logError(u"WindowController", u"restore caption theme", errorText(e));
    }
    try {
        windowService().setTitle(QStringLiteral("Tamora赛博陪伴"));
    } catch (const std::exception& e) {
        logError(u"WindowController", u"restore caption title", errorText(e));
    }
}

void WindowController::queueResize(int percent, bool forceRefresh, bool persistPosition) {
    // Stored even during temporary bounds, because endTemporaryPetBounds reads this value for the
    // final size.
    setPetScalePercent(percent);
    if (m_temporaryBoundsActive) {
        return; // the size of the then current scale is applied when the temporary bounds end
    }
    const int scale = m_scalePercent;
    m_resizeQueue.enqueue([this, scale, forceRefresh, persistPosition]() -> QCoro::Task<> {
        resizeNow(scale, std::nullopt, forceRefresh, persistPosition);
        co_return;
    });
}

void WindowController::resizeNow(int scale, std::optional<QPointF> bottomCenter, bool forceRefresh,
                                 bool persistPosition, bool fitToDisplays) {
    WindowService& window = windowService();
    const QRectF bounds = window.bounds();
    const std::vector<QRectF> frames =
        fitToDisplays ? visibleFrames(screenService().displays()) : std::vector<QRectF>{};
    const QRectF rect = resizeBoundsKeepingBottomCenter(bounds, petWindowSizeForScale(scale), frames, bottomCenter);
    // Checked again because temporary bounds may have begun after this resize was queued; applying
    // it now would shrink the enlarged window.
    if (m_temporaryBoundsActive) return;
    if (forceRefresh) {
        // One pixel larger first, so the native window re-lays out even when the size is unchanged.
        window.setBounds(resizeBoundsKeepingBottomCenter(rect, rect.size() + QSizeF(1, 1), frames, bottomCenterOf(rect)));
    }
    window.setBounds(rect);
    if (persistPosition) m_positions.save();
}

// False means temporary bounds were already active and nothing changed, so that caller must not
// end them. Without a target size the feet are stored and ordinary resizing is held off, but the
// window stays as it is.
bool WindowController::beginTemporaryPetBounds(std::optional<QSizeF> targetSize, bool constrainToVisibleFrame) {
    if (m_temporaryBoundsActive) return false;
    try {
        WindowService& window = windowService();
        const QRectF bounds = window.bounds();
        m_temporaryAnchor = bottomCenterOf(bounds);
        m_temporaryBoundsActive = true;
        if (!targetSize) return true;
        const std::vector<QRectF> frames =
            constrainToVisibleFrame ? visibleFrames(screenService().displays()) : std::vector<QRectF>{};
        window.setBounds(resizeBoundsKeepingBottomCenter(bounds, *targetSize, frames));
        return true;
    } catch (...) {
        // Undone before rethrowing, otherwise the failed attempt would block later resizes and
        // further begin calls.
        m_temporaryBoundsActive = false;
        m_temporaryAnchor.reset();
        throw;
    }
}

bool WindowController::beginTemporaryPetBoundsAt(const QRectF& rect) {
    if (m_temporaryBoundsActive) return false;
    try {
        WindowService& window = windowService();
        m_temporaryAnchor = bottomCenterOf(window.bounds());
        m_temporaryBoundsActive = true;
        // The rectangle is used as given, without fitting it to a display; the stored anchor is
        // still where the feet were before.
        window.setBounds(rect);
        return true;
    } catch (...) {
        m_temporaryBoundsActive = false;
        m_temporaryAnchor.reset();
        throw;
    }
}

void WindowController::bringPetBack() {
    const QSizeF size = petWindowSizeForScale(m_scalePercent);
    const std::optional<QRectF> rect = WindowPositionStore::firstPlacement(size);
    // Passed on to the caller, unlike the configuration methods, which log their failures.
    if (!rect) throw StateError(QStringLiteral("no display to put the pet on"));
    WindowService& window = windowService();
    if (m_temporaryBoundsActive) {
        // Enlarged (menu, giant): the enlarged window moves along, and the pet lands on the new
        // spot, saved, when the enlargement ends.
        const QRectF bounds = window.bounds();
        m_temporaryAnchor = bottomCenterOf(*rect);
        // The empty frame list keeps the feet exactly on the new anchor, even if the enlarged
        // window then crosses a display's edge.
        window.setBounds(resizeBoundsKeepingBottomCenter(bounds, bounds.size(), {}, m_temporaryAnchor));
        return;
    }
    window.setBounds(*rect);
    m_positions.save();
}

void WindowController::endTemporaryPetBounds(bool fitToDisplays) {
    if (!m_temporaryBoundsActive) return;
    const std::optional<QPointF> anchor = m_temporaryAnchor;
    // Must be cleared before resizeNow, which returns without touching the window while the flag
    // is set; the anchor is copied first because the reset discards it. For an anchor of (500,
    // 1000) at 100 percent, the window returns to (320, 600) with size 360x400, before any
    // fitting.
    m_temporaryBoundsActive = false;
    m_temporaryAnchor.reset();
    resizeNow(m_scalePercent, anchor, false, true, fitToDisplays);
}

PetContextMenuSide WindowController::preferredPetContextMenuSide(double requiredWidth) {
    const QRectF bounds = windowService().bounds();
    return petContextMenuSideForBounds(bounds, visibleFrames(screenService().displays()), requiredWidth);
}

} // namespace tamora
