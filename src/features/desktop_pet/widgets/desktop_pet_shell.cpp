#include "features/desktop_pet/widgets/desktop_pet_shell.h"

#include "core/app/app_scope.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/idle/taunt_library.h"
#include "core/state/draft_pet_notifier.h"
#include "core/window/alpha_mask.h"
#include "core/window/pet_scale.h"
#include "core/window/window_mouse_events.h"
#include "data/assets/action_animations.h"
#include "data/assets/asset_catalog.h"
#include "core/state/current_action_notifier.h"
#include "features/desktop_pet/widgets/in_window_overlay.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/desktop_pet/widgets/speech_bubble.h"
#include "platform/desktop_platform.h"
#include "platform/window_service.h"
#include "platform/window_visible_shape.h"
#include "core/window/click_through_region.h"
#include "core/window/display_frames.h"
#include "core/window/pet_panel_placement.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamora {

namespace {
constexpr double kOverlayExtent = 150;
constexpr double kMenuMargin = kPetPanelMargin;
// How much the menu grows when its size row unfolds the slider.
constexpr double kSliderRoom = 36;

// A 1-bit region of a rounded outline in device pixels (the window's shape has no partial pixels).
QRegion regionOf(const QPainterPath& path, const QPointF& offset, qreal ratio) {
    return QRegion(QTransform::fromScale(ratio, ratio).map(path.translated(offset)).toFillPolygon().toPolygon());
}

// Runs `task` to its end without anyone awaiting it; a failure becomes one debug line.
void runDetached(QCoro::Task<> task, QString what) {
    [](QCoro::Task<> task, QString what) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] ") + what + QStringLiteral(" error: ") + errorText(e));
        }
    }(std::move(task), std::move(what));
}

// The pet's pointer area: only its opaque pixels count. Hover, tap, right-click and the start of
// a drag are handed to the shell; everything on transparent pixels goes on to the shell below.
class PetGestureRegion final : public QWidget {
public:
    PetGestureRegion(DesktopPetShell& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
        setObjectName(QStringLiteral("pet_drag_region"));
        setMouseTracking(true);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPointF at = mapTo(&m_shell, event->position().toPoint());
        if (!m_shell.hitsPet(at) || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
            event->ignore();
            m_button = Qt::NoButton;
            return;
        }
        event->accept();
        m_button = event->button();
        m_pressAt = event->position();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const QPointF at = mapTo(&m_shell, event->position().toPoint());
        if (m_button == Qt::LeftButton && (event->buttons() & Qt::LeftButton) &&
            (event->position() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_button = Qt::NoButton;
            m_shell.startNativeDrag();
            return;
        }
        const bool hit = m_shell.hitsPet(at);
        if (hit != m_shell.hoveringPet()) m_shell.setHoveringPet(hit);
        event->ignore();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const Qt::MouseButton pressed = std::exchange(m_button, Qt::NoButton);
        if (pressed == Qt::NoButton || pressed != event->button()) {
            event->ignore();
            return;
        }
        event->accept();
        if (pressed == Qt::LeftButton) {
            m_shell.showHud(true);
        } else {
            runDetached(m_shell.openContextMenu(), QStringLiteral("context menu"));
        }
    }

    // The window may start taking the mouse while the pointer already rests on the pet: the
    // enter alone (without a move) counts as hovering.
    void enterEvent(QEnterEvent* event) override {
        const bool hit = m_shell.hitsPet(mapTo(&m_shell, event->position().toPoint()));
        if (hit != m_shell.hoveringPet()) m_shell.setHoveringPet(hit);
    }

    void leaveEvent(QEvent*) override {
        if (m_shell.hoveringPet()) m_shell.setHoveringPet(false);
    }

private:
    DesktopPetShell& m_shell;
    Qt::MouseButton m_button = Qt::NoButton;
    QPointF m_pressAt;
};

// Under the open menu: a tap anywhere outside it closes the menu and goes no further (a tap on
// the pet itself reopens the panel instead).
class MenuBarrier final : public QWidget {
public:
    MenuBarrier(DesktopPetShell& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
        setObjectName(QStringLiteral("pet_context_menu_barrier"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && m_shell.hitsPet(mapTo(&m_shell, event->position().toPoint()))) {
            m_shell.showHud(true);
            return;
        }
        runDetached(m_shell.closeContextMenu(), QStringLiteral("context menu"));
    }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    DesktopPetShell& m_shell;
};
} // namespace

DesktopPetShell::DesktopPetShell(AppScope& scope, QWidget* parent) : DesktopPetShell(scope, Timings{}, parent) {}

DesktopPetShell::DesktopPetShell(AppScope& scope, Timings timings, QWidget* parent)
    : QWidget(parent),
      m_scope(scope),
      m_timings(timings),
      m_idle(std::mt19937(std::random_device{}()), timings.idle),
      m_bubbleText(bootTaunt()) {
    setObjectName(QStringLiteral("desktop_pet_shell"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);

    m_menuAnchor = new QWidget(this);
    m_menuAnchor->setObjectName(QStringLiteral("pet_context_menu_anchor"));
    m_menuAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_petBoundary = new QWidget(this);
    m_petBoundary->setObjectName(QStringLiteral("pet_hover_region"));
    m_petBoundary->setAttribute(Qt::WA_TranslucentBackground);
    m_gestureRegion = new PetGestureRegion(*this, m_petBoundary);
    m_sprite = new PetSprite(scope, m_gestureRegion);

    m_overlay = new InWindowOverlay(scope, this);

    m_bubble = new SpeechBubble(this, timings.bubbleMs);
    connect(m_bubble, &SpeechBubble::dismissRequested, this, &DesktopPetShell::onBubbleDismissed);

    m_menuBarrier = new MenuBarrier(*this, this);
    m_menuBarrier->hide();
    m_menu = new PetContextMenu(this);
    m_menu->hide();
    m_menu->installEventFilter(this);
    connect(m_menu, &PetContextMenu::closeRequested, this,
            [this] { runDetached(closeContextMenu(), QStringLiteral("context menu")); });
    connect(m_menu, &PetContextMenu::actionChosen, this, [this](const QString& key) {
        if (m_handleMenuAction) m_handleMenuAction(key);
    });
    connect(m_menu, &PetContextMenu::scaleChosen, this,
            [this](int percent) { m_scope.petScaleProvider().setScalePercent(percent); });

    m_captureTimer.setInterval(timings.captureMs);
    connect(&m_captureTimer, &QTimer::timeout, this,
            [this] { runDetached(captureHitMask(), QStringLiteral("alpha hit-mask capture")); });
    m_scrollThrottle.setSingleShot(true);
    m_scrollThrottle.setInterval(timings.wheelLockMs);
    m_hudHideTimer.setSingleShot(true);
    m_hudHideTimer.setInterval(timings.hudHideMs);
    connect(&m_hudHideTimer, &QTimer::timeout, this, [this] {
        if (mounted() && !m_hoveringPet && !m_hoveringHud) closeHud();
    });
    m_dragSettleTimer.setSingleShot(true);
    m_dragSettleTimer.setInterval(timings.dragSettleMs);
    connect(&m_dragSettleTimer, &QTimer::timeout, this, [this] { finishDrag(true); });

    connect(&scope.petScaleProvider(), &Notifier::changed, this, &DesktopPetShell::onScaleChanged);
    // Without a compositor the window is shaped to what it draws, following every new picture
    // of the clip; a compositor starting or stopping is followed at once.
    connect(m_sprite, &PetSprite::clipPainted, this, &DesktopPetShell::onClipPainted);
    if (WindowVisibleShape* visible = desktopPlatform().visibleShape) {
        connect(visible, &WindowVisibleShape::neededChanged, this, [this](bool needed) {
            if (!needed) return;
            syncVisibleShape();
            onClipPainted();
        });
    }
    connect(&scope, &AppScope::authSessionChanged, this, [this] {
        if (m_contextMenuOpen) refreshSignedIn();
    });

    init();
    m_bubble->setBubble(m_bubbleText, m_bubbleVisible);
    relayout();
}

DesktopPetShell::~DesktopPetShell() {
    m_disposed = true;
    disconnect(m_movedConnection);
    m_captureTimer.stop();
    m_scrollThrottle.stop();
    m_hudHideTimer.stop();
    m_dragSettleTimer.stop();
    m_clickThroughStarted = false;
    // The window is drawn whole again (the main window comes next).
    if (WindowVisibleShape* visible = desktopPlatform().visibleShape) visible->clearVisibleRegion();
    // The window takes the mouse again: whatever comes next (the main window) needs it. At exit
    // the native window is gone already and there is nothing to restore.
    if (m_clickThrough.started() && window()->windowHandle()) {
        runDetached(m_clickThrough.stop(), QStringLiteral("click-through stop"));
    }
    m_clickThrough.dispose();
    m_idle.dispose();
    if (m_walk) m_walk->dispose();
    m_contextMenuOpen = false;
    m_menu->hide();
    releaseWindowFromHud();
    if (std::exchange(m_contextMenuBoundsActive, false)) {
        try {
            WindowController::instance().endTemporaryPetBounds();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] context menu restore error: ") + errorText(e));
        }
    }
}

void DesktopPetShell::init() {
    try {
        m_movedConnection = connect(&windowService(), &WindowService::moved, this, &DesktopPetShell::onWindowMoved);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] window events error: ") + errorText(e));
    }

    IdleWalkController::Hooks hooks;
    hooks.canStart = [this] {
        return mounted() && AssetCatalog::hasGeneratedAsset(m_scope.draftPetProvider().state(), QStringLiteral("walk_left")) &&
               !m_hudOpen && !m_contextMenuOpen && !m_dragging;
    };
    hooks.scalePercent = [this] { return scalePercent(); };
    hooks.onWalkStart = [this](IdleWalkDirection direction) {
        m_scope.idleWalkDirectionProvider().set(direction);
        m_scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("walk_left")));
    };
    hooks.onWalkEnd = [this] {
        CurrentActionNotifier& current = m_scope.currentActionProvider();
        if (current.state().key() == u"walk_left") current.resetToIdle();
    };
    m_walk = new IdleWalkController(std::move(hooks), m_timings.walk, this);

    try {
        setWindowIgnoreMouseEvents(false);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] setIgnoreMouseEvents error: ") + errorText(e));
    }

    m_idle.start();
    m_walk->start();
    connect(&m_idle, &IdleDetector::idleEvent, this, &DesktopPetShell::onIdleEvent);

    QPointer<DesktopPetShell> guard(this);
    // After the first frame: the native window gets the pet's size, then the pet's pixels are
    // captured once and from then on four times a second.
    QTimer::singleShot(0, this, [this] {
        if (!mounted()) return;
        WindowController::instance().synchronizePetWindow(scalePercent());
        m_captureTimerWanted = true;
        if (m_suspended) return;
        runDetached(captureHitMask(), QStringLiteral("alpha hit-mask capture"));
        m_captureTimer.start();
    });
    rebuildMenuItems();
}

int DesktopPetShell::scalePercent() const {
    return m_scope.petScaleProvider().state();
}

void DesktopPetShell::setMenuModel(MenuItemsBuilder build, MenuActionHandler handle) {
    m_buildMenuItems = std::move(build);
    m_handleMenuAction = std::move(handle);
    rebuildMenuItems();
}

void DesktopPetShell::rebuildMenuItems() {
    // Rows are built as the menu opens and kept current while it is open; a closed menu holds
    // what it had, so a pet nobody right-clicks never lays its rows out.
    if (!m_contextMenuOpen && !m_contextMenuOpening) return;
    buildMenuItems();
}

void DesktopPetShell::buildMenuItems() {
    if (m_buildMenuItems) m_menu->setItems(m_buildMenuItems(scalePercent(), m_signedIn));
}

void DesktopPetShell::refreshSignedIn() {
    // Read when the menu opens (the only place that shows it), not at start-up: the keychain may
    // take a while to answer and the pet must not wait for it.
    runDetached(
        [](QPointer<DesktopPetShell> guard, AppScope& scope) -> QCoro::Task<> {
            bool signedIn = false;
            try {
                signedIn = co_await scope.isSignedInProvider().value();
            } catch (const std::exception&) {
                signedIn = false; // unknown counts as signed out
            }
            if (!guard || guard->m_disposed || signedIn == guard->m_signedIn) co_return;
            guard->m_signedIn = signedIn;
            guard->rebuildMenuItems();
        }(QPointer<DesktopPetShell>(this), m_scope),
        QStringLiteral("signed-in state"));
}

QPointF DesktopPetShell::feet() const {
    // At the window's bottom centre, except while the window is lent around the pet for a panel.
    return m_pinnedFeet.value_or(QPointF(width() / 2.0, height()));
}

QRectF DesktopPetShell::spriteRect() const {
    const double extent = WindowController::spriteExtentForScale(scalePercent());
    const QPointF at = feet();
    return {at.x() - extent / 2.0, at.y() - extent, extent, extent};
}

DesktopPetShell::Stage DesktopPetShell::stageOnDesktop() const {
    Stage stage;
    try {
        WindowService& window = windowService();
        stage.origin = window.bounds().topLeft();
        if (!window.canPlaceWindow()) return stage; // where the window is, is not known
        const QRectF sprite = spriteRect().translated(stage.origin);
        const std::vector<QRectF> frames = visibleFrames(screenService().displays());
        if (const QRectF* home = homeFrame(frames, bottomCenterOf(sprite), sprite.center())) stage.frame = *home;
    } catch (const std::exception&) {
    }
    return stage;
}

QRectF DesktopPetShell::hudRect() const {
    const QSizeF size = m_hud ? QSizeF(m_hud->sizeHint()) : QSizeF();
    const Stage stage = stageOnDesktop();
    const QRectF sprite = spriteRect();
    // On the pet's display, whole; where that is not known, above the pet.
    const QRectF frame = stage.frame ? stage.frame->translated(-stage.origin) : QRectF(rect());
    QRectF panel = placePetPanel(sprite, size, frame);
    // Never outside the window itself (when it could not be lent out around the panel).
    panel.moveLeft(std::max(kMenuMargin, std::min(panel.left(), width() - kMenuMargin - size.width())));
    panel.moveTop(std::max(kMenuMargin, std::min(panel.top(), height() - kMenuMargin - size.height())));
    return panel;
}

void DesktopPetShell::relayout() {
    const double extent = WindowController::spriteExtentForScale(scalePercent());
    const QRectF sprite = spriteRect();
    const QPointF at = feet();
    m_petBoundary->setGeometry(sprite.toRect());
    m_gestureRegion->setGeometry(m_petBoundary->rect());
    m_sprite->setSpriteSize(extent);
    m_sprite->setGeometry(m_gestureRegion->rect());
    // Where the pet really is in the window as it is now (also while it is enlarged).
    m_clickThrough.spriteRect = sprite;
    // The fake icons are laid out for a 150 px square: a smaller pet still gives them that room.
    const double overlayExtent = std::max(extent, kOverlayExtent);
    m_overlay->setGeometry(
        QRectF(at.x() - overlayExtent / 2.0, at.y() - overlayExtent, overlayExtent, overlayExtent).toRect());

    const QSize bubbleSize = m_bubble->sizeHint();
    const double bubbleBottom = at.y() - extent - 4;
    const double shapeBottom = m_bubble->shapeRect().bottom();
    m_bubble->setGeometry(QRectF(at.x() - bubbleSize.width() / 2.0, bubbleBottom - shapeBottom, bubbleSize.width(),
                                 bubbleSize.height())
                              .toRect());

    if (m_hud) {
        // Above the pet, or wherever it is whole on the pet's display.
        m_hud->setGeometry(hudRect().toRect());
        // While the menu is open the panel is off stage entirely.
        if (m_contextMenuOpen) {
            m_hud->hide();
        } else if (m_hudOpen && !m_hud->isVisible()) {
            m_hud->show();
        }
    }

    const double r = m_reservedMenuExtent;
    const QRectF anchor(at.x() - r / 2.0, at.y() - r, r, r);
    m_menuAnchor->setGeometry(anchor.toRect());
    m_menuBarrier->setGeometry(rect());
    if (m_contextMenuOpen) {
        m_menu->adjustSize();
        placeMenu();
    }
    m_overlay->raise();
    m_bubble->raise();
    if (m_hud) m_hud->raise();
    m_menuBarrier->raise();
    m_menu->raise();
    syncVisibleShape();
}

void DesktopPetShell::syncVisibleShape() {
    WindowVisibleShape* visible = desktopPlatform().visibleShape;
    if (!visible || !visible->needed() || m_disposed) return;
    // The pet's opaque pixels of its latest picture, and whatever else is up: the speech bubble,
    // the panel, the menu (a popup menu is a window of its own).
    // In device pixels: on a HiDPI screen the pet's outline follows its picture's own pixels.
    const qreal ratio = devicePixelRatioF();
    const QRectF sprite = spriteRect();
    const QRectF spriteInPixels(sprite.topLeft() * ratio, sprite.size() * ratio);
    QRegion region;
    if (m_visibleMask) {
        region = clickThroughRegion(*m_visibleMask, spriteInPixels, 0, {}, 0);
    } else if (const std::optional<AlphaMask>& mask = m_clickThrough.mask()) {
        region = clickThroughRegion(*mask, spriteInPixels, 0, {}, 0);
    }
    if (m_bubbleVisible && m_bubble->rendered()) region += regionOf(m_bubble->outline(), m_bubble->pos(), ratio);
    if (m_hudOpen && m_hud) region += regionOf(m_hud->panelOutline(), m_hud->pos(), ratio);
    if (m_contextMenuOpen && !m_menu->isWindow()) region += regionOf(m_menu->bodyOutline(), m_menu->pos(), ratio);
    visible->setVisibleRegion(region);
}

void DesktopPetShell::onClipPainted() {
    WindowVisibleShape* visible = desktopPlatform().visibleShape;
    if (!visible || !visible->needed() || m_captureRunning || m_shapeCapturePending || m_suspended ||
        !m_captureTimerWanted) {
        return;
    }
    // Once per turn of the event loop, after the picture is drawn.
    m_shapeCapturePending = true;
    QTimer::singleShot(0, this, [this] {
        m_shapeCapturePending = false;
        if (mounted()) runDetached(captureHitMask(), QStringLiteral("alpha hit-mask capture"));
    });
}

void DesktopPetShell::useMenuPopup() {
    if (m_menu->isWindow()) return;
    m_menu->setParent(this, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
}

void DesktopPetShell::placeMenu() {
    const QPointF wanted = QRectF(m_menuAnchor->geometry()).topLeft() + m_menuOffset;
    if (m_menu->isWindow()) {
        // A popup beside the pet; the compositor keeps it on the screen.
        m_menu->move(mapToGlobal(wanted.toPoint()));
        return;
    }
    // Beside the pet as asked, but never closer than the margin to the window's edges, so a menu
    // that grows (the size row opening) stays whole.
    const QSize size = m_menu->size();
    const double maxX = width() - kMenuMargin - size.width();
    const double maxY = height() - kMenuMargin - size.height();
    const double x = std::max(kMenuMargin, std::min(wanted.x(), maxX));
    const double y = std::max(kMenuMargin, std::min(wanted.y(), maxY));
    m_menu->move(QPointF(x, y).toPoint());
}

void DesktopPetShell::resizeEvent(QResizeEvent*) {
    relayout();
    syncExtraHitRegionsLater();
}

void DesktopPetShell::onScaleChanged() {
    const int scale = scalePercent();
    WindowController::instance().resizePetWindow(scale);
    m_menu->setScalePercent(scale);
    relayout();
    syncExtraHitRegionsLater();
}

bool DesktopPetShell::hitsPet(const QPointF& position) const {
    const QRectF rect = spriteRect();
    if (!rect.contains(position)) return false;
    return m_hitTest.accepts(position - rect.topLeft(), rect.size());
}

void DesktopPetShell::recordInteraction() {
    m_walk->start();
    m_idle.recordInteraction();
}

void DesktopPetShell::showHud(bool closeMenu) {
    if (m_hudOpen || (m_contextMenuOpen && !closeMenu)) return;
    recordInteraction();
    if (closeMenu && m_contextMenuOpen) runDetached(closeContextMenu(), QStringLiteral("context menu"));
    m_hudOpen = true;
    m_contextMenuOpen = false;
    m_bubbleVisible = false;
    m_bubble->setBubble(m_bubbleText, false);
    hud();
    lendWindowForHud();
    relayout();
    m_hud->setOpen(true);
    // A press on the panel usually changes the clip: have the video libraries ready by then.
    m_sprite->prepareForClipChange();
    syncForceInteractive();
    syncExtraHitRegionsLater();
}

InteractionHud* DesktopPetShell::hud() {
    if (!m_hud) {
        m_hud = new InteractionHud(m_scope, this);
        connect(m_hud, &InteractionHud::closeRequested, this, &DesktopPetShell::closeHud);
        m_hud->panel()->installEventFilter(this);
        relayout();
    }
    return m_hud;
}

void DesktopPetShell::closeHud() {
    m_hudHideTimer.stop();
    m_hoveringHud = false;
    if (!m_hudOpen) return;
    m_hudOpen = false;
    if (m_hud) m_hud->setOpen(false);
    syncForceInteractive();
    releaseWindowFromHud();
    syncVisibleShape();
}

void DesktopPetShell::lendWindowForHud() {
    // A pet near a screen edge (dragged there, peeking round a corner) has no room for the panel
    // in its own window: the window grows round the pet, which stays exactly where it is, until
    // the panel closes.
    const Stage stage = stageOnDesktop();
    if (!stage.frame || m_hudBoundsActive || WindowController::instance().temporaryBoundsActive()) return;
    const QRectF bounds(stage.origin, size());
    const QRectF sprite = spriteRect().translated(stage.origin);
    const QRectF panel = placePetPanel(sprite, QSizeF(m_hud->sizeHint()), *stage.frame);
    const QRectF room = bounds.adjusted(kMenuMargin, kMenuMargin, -kMenuMargin, -kMenuMargin);
    if (room.contains(panel)) return;
    const QRectF lent = bounds.united(panel.adjusted(-kMenuMargin, -kMenuMargin, kMenuMargin, kMenuMargin));
    try {
        if (!WindowController::instance().beginTemporaryPetBoundsAt(lent)) return;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] panel bounds error: ") + errorText(e));
        return;
    }
    m_hudBoundsActive = true;
    m_pinnedFeet = bottomCenterOf(bounds) - lent.topLeft();
}

void DesktopPetShell::releaseWindowFromHud() {
    if (!std::exchange(m_hudBoundsActive, false)) return;
    m_pinnedFeet.reset();
    try {
        // Exactly where it stood: the panel only borrowed the room.
        WindowController::instance().endTemporaryPetBounds(false);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] panel restore error: ") + errorText(e));
    }
}

void DesktopPetShell::scheduleHudHide() {
    m_hudHideTimer.stop();
    if (m_hudOpen) m_hudHideTimer.start();
}

void DesktopPetShell::setHoveringPet(bool hovering) {
    m_hoveringPet = hovering;
    if (hovering) {
        m_hudHideTimer.stop();
        showHud();
    } else {
        scheduleHudHide();
    }
}

void DesktopPetShell::setHoveringHud(bool hovering) {
    if (hovering) {
        if (!m_hudOpen) return;
        m_hoveringHud = true;
        m_hudHideTimer.stop();
    } else {
        m_hoveringHud = false;
        scheduleHudHide();
    }
}

bool DesktopPetShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_menu && event->type() == QEvent::Resize && m_contextMenuOpen) placeMenu();
    // The popup menu closed itself (a click outside it).
    if (watched == m_menu && event->type() == QEvent::Hide && m_menu->isWindow() && m_contextMenuOpen) {
        runDetached(closeContextMenu(), QStringLiteral("context menu"));
    }
    if (m_hud && watched == m_hud->panel()) {
        if (event->type() == QEvent::Enter) setHoveringHud(true);
        if (event->type() == QEvent::Leave) setHoveringHud(false);
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopPetShell::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a hidden window counts (a shell swapped out is deleted anyway).
    if (m_suspended || !window()->isHidden()) return;
    m_suspended = true;
    m_captureTimer.stop();
    m_idle.pause();
    m_walk->stop();
    m_clickThrough.setPollingPaused(true);
}

void DesktopPetShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_suspended) return;
    m_suspended = false;
    m_clickThrough.setPollingPaused(false);
    m_idle.resume();
    m_walk->start();
    if (m_captureTimerWanted) {
        runDetached(captureHitMask(), QStringLiteral("alpha hit-mask capture"));
        m_captureTimer.start();
    }
}

void DesktopPetShell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !m_contextMenuOpen) return;
    // The open menu holds the keyboard; a click on another window takes it away, and the menu
    // closes as any menu does (also where that click never reached this window: outside the
    // enlarged window, or outside what is drawn on a desktop without a compositor).
    if (isActiveWindow()) {
        m_menuWasActive = true;
    } else if (m_menuWasActive) {
        runDetached(closeContextMenu(), QStringLiteral("context menu"));
    }
}

void DesktopPetShell::mousePressEvent(QMouseEvent* event) {
    // A tap that no part of the pet took: anywhere else in the window closes the panel.
    if (event->button() == Qt::LeftButton) closeHud();
    event->accept();
}

void DesktopPetShell::wheelEvent(QWheelEvent* event) {
    event->accept();
    // Wheel up (away from the user) zooms in.
    wheelZoom(event->position(), -event->angleDelta().y());
}

bool DesktopPetShell::wheelZoom(const QPointF& position, double deltaY) {
    if (deltaY == 0 || m_contextMenuOpen || m_scrollThrottle.isActive() || !m_hitTest.mask()) return false;
    const QRectF rect = spriteRect();
    if (!rect.contains(position) || !m_hitTest.accepts(position - rect.topLeft(), rect.size())) return false;
    PetScaleNotifier& scale = m_scope.petScaleProvider();
    int step = 0;
    if (deltaY < 0) {
        if (!scale.canZoomIn()) return false;
        step = 10;
    } else {
        if (!scale.canZoomOut()) return false;
        step = -10;
    }
    recordInteraction();
    m_scrollThrottle.start();
    scale.setScalePercent(scale.state() + step);
    return true;
}

void DesktopPetShell::startNativeDrag() {
    recordInteraction();
    // The window lent round the panel goes back round the pet first: the drag moves the pet's
    // own window, and that is the place then saved.
    releaseWindowFromHud();
    relayout();
    m_dragging = true;
    syncForceInteractive();
    try {
        windowService().startDragging();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] startDragging error: ") + errorText(e));
        finishDrag(false);
        return;
    }
    // The window manager's move loop runs on its own and the call returns at once: the drag is
    // over when the window has stopped moving for a moment.
    m_dragSettleTimer.start();
}

void DesktopPetShell::onWindowMoved() {
    if (m_dragging) m_dragSettleTimer.start();
}

void DesktopPetShell::finishDrag(bool save) {
    if (!m_dragging) return;
    m_dragging = false;
    m_dragSettleTimer.stop();
    syncForceInteractive();
    if (save) WindowController::instance().savePosition();
}

void DesktopPetShell::onIdleEvent(IdleEvent event) {
    if (!mounted()) return;
    switch (event) {
    case IdleEvent::sleep:
        // A pet that can walk keeps walking instead of falling asleep.
        if (!AssetCatalog::hasGeneratedAsset(m_scope.draftPetProvider().state(), QStringLiteral("walk_left"))) {
            m_scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("sleep")));
        }
        break;
    case IdleEvent::taunt:
        if (m_hudOpen || m_contextMenuOpen) break;
        m_bubbleText = m_idle.currentTaunt();
        m_bubbleVisible = true;
        m_bubble->setBubble(m_bubbleText, true);
        relayout();
        syncExtraHitRegionsLater();
        break;
    case IdleEvent::wakeUp: m_scope.currentActionProvider().resetToIdle(); break;
    }
}

void DesktopPetShell::onBubbleDismissed() {
    m_bubbleVisible = false;
    m_bubble->setBubble(m_bubbleText, false);
    syncExtraHitRegionsLater();
    syncVisibleShape();
}

void DesktopPetShell::syncForceInteractive() {
    const bool force = m_hudOpen || m_contextMenuOpen || m_dragging;
    // Before the first capture the window simply takes the mouse; telling the controller "not
    // forced" then would make the window let the mouse through before the pet can be hit.
    if (!m_clickThrough.started() && force == m_clickThrough.forceInteractive()) return;
    runDetached(m_clickThrough.setForceInteractive(force), QStringLiteral("setForceInteractive"));
}

void DesktopPetShell::syncExtraHitRegionsLater() {
    QTimer::singleShot(0, this, [this] {
        if (mounted()) syncExtraHitRegions();
    });
}

void DesktopPetShell::syncExtraHitRegions() {
    std::vector<QRectF> regions;
    const QRectF shape = m_bubble->shapeRect();
    if (m_bubbleVisible && m_bubble->rendered() && width() > 0 && height() > 0 && shape.width() > 0 &&
        shape.height() > 0) {
        regions.push_back(shape.translated(m_bubble->pos()));
    }
    m_clickThrough.setExtraHitRegions(regions);
}

QCoro::Task<> DesktopPetShell::captureHitMask() {
    if (!mounted() || m_captureRunning) co_return;
    if (!m_petBoundary->isVisible() || m_petBoundary->width() <= 0 || m_petBoundary->height() <= 0) co_return;
    m_captureRunning = true;
    QPointer<DesktopPetShell> guard(this);
    try {
        // One mask cell per logical pixel, whatever the screen's pixel ratio.
        QImage image(m_petBoundary->size(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.0);
        image.fill(Qt::transparent);
        m_petBoundary->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        CapturedPetMasks masks = masksFromCapture(image);
        image = QImage();
        // Without a compositor on a HiDPI screen the window's outline comes from a capture at
        // the screen's own pixels (one cell per logical pixel would draw it in steps).
        m_visibleMask.reset();
        const qreal ratio = devicePixelRatioF();
        if (desktopPlatform().visibleShape && desktopPlatform().visibleShape->needed() && ratio > 1) {
            QImage fine((QSizeF(m_petBoundary->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            fine.setDevicePixelRatio(ratio);
            fine.fill(Qt::transparent);
            m_petBoundary->render(&fine, QPoint(), QRegion(), QWidget::DrawChildren);
            m_visibleMask = masksFromCapture(fine).clickMask;
        }
        m_hitTest.setMask(std::move(masks.petMask));
        syncExtraHitRegions();
        if (!m_clickThroughStarted) {
            m_clickThroughStarted = true;
            try {
                co_await m_clickThrough.start(std::move(masks.clickMask));
            } catch (...) {
                if (guard) m_clickThroughStarted = false;
                throw;
            }
        } else {
            m_clickThrough.setMask(std::move(masks.clickMask));
        }
        if (guard) syncVisibleShape();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] alpha hit-mask capture error: ") + errorText(e));
    }
    if (guard) m_captureRunning = false;
}

QCoro::Task<> DesktopPetShell::openContextMenu() {
    if (m_contextMenuOpening || m_contextMenuOpen) co_return;
    recordInteraction();
    m_hudHideTimer.stop();
    m_hoveringHud = false;
    // The signed-in state first: when it is already known the rows are built with it here (the
    // closed menu does not rebuild when it changes).
    refreshSignedIn();
    buildMenuItems();
    const QSizeF petSize = m_petBoundary->size();
    if (petSize.isEmpty()) co_return;
    m_contextMenuOpening = true;
    QPointer<DesktopPetShell> guard(this);
    auto finish = [this, guard] {
        if (!guard) return;
        m_contextMenuOpening = false;
        if (!m_disposed && !m_contextMenuOpen) syncForceInteractive();
    };
    try {
        co_await m_clickThrough.setForceInteractive(true);
        if (!guard || m_disposed) co_return;

        PetContextMenuSide side = PetContextMenuSide::right;
        try {
            side = WindowController::instance().preferredPetContextMenuSide(petSize.width() / 2 + 8 + 224);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] context menu side error: ") + errorText(e));
        }
        // A window the app cannot place (native Wayland) would grow from its corner and cut the
        // menu off: the menu opens as a popup of its own there, and the window keeps its size.
        bool popup = false;
        try {
            popup = !windowService().canPlaceWindow();
        } catch (const std::exception&) {
        }
        // The panel gives way to the menu (and its window back).
        if (m_hud) m_hud->setOpen(false);
        m_hudOpen = false;
        releaseWindowFromHud();
        const double extent = std::clamp(petSize.height(), 0.0, static_cast<double>(height()));
        // The menu's top lies 330 above the pet's feet, beside the pet on the side with room.
        QPointF offset(side == PetContextMenuSide::right ? 8 + extent : -232, extent - 330);
        if (popup) {
            useMenuPopup();
        } else {
            // Beside the pet and whole on its display (below it where it has no room beside
            // it); the window grows round the pet and the menu, the pet not moving at all.
            const Stage stage = stageOnDesktop();
            const QRectF bounds(stage.origin, size());
            QRectF lent = resizeBoundsKeepingBottomCenter(
                bounds, WindowController::petContextMenuWindowSizeForScale(scalePercent()), {});
            const QPointF feetOnDesktop = bottomCenterOf(bounds);
            if (stage.frame) {
                m_menu->adjustSize();
                // Room for the size row's slider to unfold.
                const QSizeF menuSize(m_menu->width(), m_menu->height() + kSliderRoom);
                const QRectF menu =
                    placePetMenu(spriteRect().translated(stage.origin), menuSize, *stage.frame, side);
                lent = lent.united(menu.adjusted(-kMenuMargin, -kMenuMargin, kMenuMargin, kMenuMargin));
                offset = menu.topLeft() - (feetOnDesktop - QPointF(extent / 2.0, extent));
            }
            try {
                m_contextMenuBoundsActive = WindowController::instance().beginTemporaryPetBoundsAt(lent);
            } catch (const std::exception& e) {
                m_contextMenuBoundsActive = false;
                debugLog(QStringLiteral("[DesktopPetShell] context menu bounds error: ") + errorText(e));
            }
            if (m_contextMenuBoundsActive) m_pinnedFeet = feetOnDesktop - lent.topLeft();
        }

        m_menuSide = side;
        m_contextMenuOpen = true;
        m_menu->setSliderExpanded(false);
        m_bubbleVisible = false;
        m_bubble->setBubble(m_bubbleText, false);
        m_reservedMenuExtent = extent;
        m_menuOffset = offset;
        relayout();
        // A popup closes itself on a click outside it.
        if (!m_menu->isWindow()) m_menuBarrier->show();
        m_menu->show();
        relayout();
        syncExtraHitRegionsLater();
        try {
            // The pet window never takes the keyboard, except for the menu while it is open.
            windowService().setFocusable(true);
            windowService().focus();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] context menu focus error: ") + errorText(e));
        }
        m_menu->focusFirstAction();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

QCoro::Task<> DesktopPetShell::closeContextMenu() {
    if (!mounted() || !m_contextMenuOpen) co_return;
    const bool enlarged = std::exchange(m_contextMenuBoundsActive, false);
    m_contextMenuOpen = false;
    m_menuWasActive = false;
    if (enlarged) m_pinnedFeet.reset();
    m_menu->setSliderExpanded(false);
    m_menu->hide();
    m_menuBarrier->hide();
    relayout();
    syncForceInteractive();
    try {
        windowService().setFocusable(false);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[DesktopPetShell] context menu focus error: ") + errorText(e));
    }
    if (enlarged) {
        try {
            // Back to the pet's size (of the scale chosen meanwhile) with its feet where they were.
            WindowController::instance().endTemporaryPetBounds();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] context menu restore error: ") + errorText(e));
        }
        if (mounted()) syncForceInteractive();
    }
    co_return;
}

} // namespace tamora
