#pragma once

#include "core/idle/idle_detector.h"
#include "core/idle/idle_walk_controller.h"
#include "core/window/click_through_controller.h"
#include "core/window/pet_alpha_hit_test_controller.h"
#include "core/window/window_controller.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace tamora {

class AppScope;
class InWindowOverlay;
class InteractionHud;
class PetContextMenu;
class PetSprite;
class SpeechBubble;
struct PetContextMenuItem;

// The whole content of the pet window: the pet at the bottom centre, its speech bubble above it,
// the status panel, the in-window effects and the right-click menu. It turns pointer input on the
// pet into actions, feeds the idle detector and the idle walk, and keeps the window's mouse
// pass-through in step with what is drawn: the pet's own pixels are captured four times a second
// and the window is forced to take the mouse while the panel, the menu or a drag needs it.
class DesktopPetShell final : public QWidget {
    Q_OBJECT
public:
    struct Timings {
        int captureMs = 250;
        int wheelLockMs = 80;
        int hudHideMs = 350;
        // A move loop that returns at once (X11) ends when the window has not moved for this long.
        int dragSettleMs = 400;
        int bubbleMs = 5000;
        IdleDetectorTimings idle;
        IdleWalkTimings walk;
    };

    explicit DesktopPetShell(AppScope& scope, QWidget* parent = nullptr);
    DesktopPetShell(AppScope& scope, Timings timings, QWidget* parent = nullptr);
    ~DesktopPetShell() override;

    // The menu rows for the current scale and sign-in state.
    using MenuItemsBuilder = std::function<std::vector<PetContextMenuItem>(int scalePercent, bool signedIn)>;
    using MenuActionHandler = std::function<void(const QString& actionKey)>;
    void setMenuModel(MenuItemsBuilder build, MenuActionHandler handle);

    bool hudOpen() const { return m_hudOpen; }
    bool contextMenuOpen() const { return m_contextMenuOpen; }
    bool contextMenuOpening() const { return m_contextMenuOpening; }
    bool contextMenuBoundsActive() const { return m_contextMenuBoundsActive; }
    bool bubbleVisible() const { return m_bubbleVisible; }
    QString bubbleText() const { return m_bubbleText; }
    bool dragging() const { return m_dragging; }
    bool hoveringPet() const { return m_hoveringPet; }
    bool hoveringHud() const { return m_hoveringHud; }
    bool clickThroughStarted() const { return m_clickThroughStarted; }
    // The window is hidden (by the user, or for a fullscreen window): captures, idle checks,
    // walks and the cursor poll rest, and the clip stands still.
    bool suspended() const { return m_suspended; }
    PetContextMenuSide menuSide() const { return m_menuSide; }
    double reservedMenuExtent() const { return m_reservedMenuExtent; }

    PetSprite* sprite() const { return m_sprite; }
    SpeechBubble* bubble() const { return m_bubble; }
    // The panel of stats and actions, built the first time it is needed: a pet nobody hovers never
    // pays for its widgets and bold faces.
    InteractionHud* hud();
    PetContextMenu* menu() const { return m_menu; }
    QWidget* petBoundary() const { return m_petBoundary; }
    IdleDetector& idleDetector() { return m_idle; }
    IdleWalkController& idleWalk() { return *m_walk; }
    ClickThroughController& clickThrough() { return m_clickThrough; }
    PetAlphaHitTestController& hitTest() { return m_hitTest; }
    bool wheelLocked() const { return m_scrollThrottle.isActive(); }

    // Input on the pet, in shell coordinates. Public so the pointer handlers and tests share them.
    void showHud(bool closeContextMenu = false);
    void closeHud();
    void setHoveringPet(bool hovering);
    void setHoveringHud(bool hovering);
    // True when the wheel step was taken.
    bool wheelZoom(const QPointF& position, double deltaY);
    QCoro::Task<> openContextMenu();
    QCoro::Task<> closeContextMenu();
    void startNativeDrag();
    void finishDrag(bool save);
    void onIdleEvent(IdleEvent event);
    // One capture of the pet's pixels into the hit masks.
    QCoro::Task<> captureHitMask();
    // Whether the shell position hits an opaque pixel of the pet.
    bool hitsPet(const QPointF& position) const;
    QRectF spriteRect() const;
    // Where the pet's feet are in the window.
    QPointF feet() const;
    bool hudBoundsActive() const { return m_hudBoundsActive; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's top-left on the desktop and the work area of the pet's display (absent where
    // that is not known: no displays, or a window the app cannot place).
    struct Stage {
        QPointF origin;
        std::optional<QRectF> frame;
    };
    Stage stageOnDesktop() const;
    // The panel's place in the window.
    QRectF hudRect() const;
    void lendWindowForHud();
    void releaseWindowFromHud();
    void init();
    void relayout();
    void placeMenu();
    // Makes the menu a popup window of its own (where the pet window cannot grow around it).
    void useMenuPopup();
    // Without a compositor: only what is drawn (pet, bubble, panel, menu) is left of the window.
    void syncVisibleShape();
    void onClipPainted();
    void onScaleChanged();
    void scheduleHudHide();
    void syncForceInteractive();
    void syncExtraHitRegionsLater();
    void syncExtraHitRegions();
    void recordInteraction();
    void onBubbleDismissed();
    void rebuildMenuItems();
    void buildMenuItems();
    void refreshSignedIn();
    void onWindowMoved();
    int scalePercent() const;
    bool mounted() const { return !m_disposed; }

    AppScope& m_scope;
    Timings m_timings;
    bool m_disposed = false;

    PetAlphaHitTestController m_hitTest;
    ClickThroughController m_clickThrough;
    IdleDetector m_idle;
    IdleWalkController* m_walk = nullptr;
    QTimer m_captureTimer;
    QTimer m_scrollThrottle;
    QTimer m_hudHideTimer;
    QTimer m_dragSettleTimer;
    bool m_captureRunning = false;
    bool m_shapeCapturePending = false;
    bool m_suspended = false;
    bool m_captureTimerWanted = false;
    bool m_clickThroughStarted = false;
    bool m_dragging = false;
    bool m_bubbleVisible = true;
    QString m_bubbleText;
    bool m_hudOpen = false;
    bool m_contextMenuOpen = false;
    bool m_contextMenuOpening = false;
    bool m_contextMenuBoundsActive = false;
    // The window was active while the menu was open (losing that closes the menu).
    bool m_menuWasActive = false;
    // The window is lent round the pet for the panel.
    bool m_hudBoundsActive = false;
    // Where the pet's feet are in the window while it is lent round the pet (menu or panel).
    std::optional<QPointF> m_pinnedFeet;
    // The pet's latest picture at the screen's own pixels, for the window's outline on a HiDPI
    // screen without a compositor.
    std::optional<AlphaMask> m_visibleMask;
    double m_reservedMenuExtent = 150;
    PetContextMenuSide m_menuSide = PetContextMenuSide::right;
    QPointF m_menuOffset;
    bool m_hoveringPet = false;
    bool m_hoveringHud = false;
    bool m_signedIn = false;
    QMetaObject::Connection m_movedConnection;

    MenuItemsBuilder m_buildMenuItems;
    MenuActionHandler m_handleMenuAction;

    QWidget* m_menuAnchor = nullptr;
    QWidget* m_petBoundary = nullptr;
    QWidget* m_gestureRegion = nullptr;
    PetSprite* m_sprite = nullptr;
    InWindowOverlay* m_overlay = nullptr;
    SpeechBubble* m_bubble = nullptr;
    InteractionHud* m_hud = nullptr;
    QWidget* m_menuBarrier = nullptr;
    PetContextMenu* m_menu = nullptr;
};

} // namespace tamora
