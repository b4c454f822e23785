// The pet shell offscreen, over the fake window and screens: hover and tap open the panel with
// the hide delay, the wheel zooms only over the pet and only once per lock-out, idle events and
// taunts, the right-click menu's enlarged window, drags, and the click-through inputs.
#include "app/widgets/shells.h"
#include "core/app/app_scope.h"
#include "base/await_blocking.h"
#include "core/idle/taunt_library.h"
#include "core/network/login_token_source.h"
#include "core/window/pet_scale.h"
#include "core/state/current_action_notifier.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "features/desktop_pet/widgets/pet_context_menu_model.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/desktop_pet/widgets/speech_bubble.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(tamora::IdleEvent)

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;

namespace {
// The pet window at 100 %: 360 x 400 with the 150 px sprite square at (105, 250).
constexpr QPointF kPetBody(180, 325);
constexpr QPointF kSpriteCorner(107, 252);
constexpr QPointF kEmptyWindow(20, 390);

// A still pet: an opaque disc in a transparent square.
QString writePetPicture(const QString& dir) {
    QImage image(150, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 150, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(75, 75), 55, 55);
    p.end();
    const QString path = QDir(dir).filePath("idle.png");
    image.save(path);
    return path;
}

std::vector<PetContextMenuItem> menuItems(int scale, bool) {
    using K = PetContextMenuItem::Kind;
    return {{K::header, {}, "Tamora赛博陪伴", true, 0},
            {K::separator, {}, {}, false, 0},
            {K::action, "pet_library", "我的宠物", false, 0},
            {K::action, "plaza", "宠物广场", false, 0},
            {K::separator, {}, {}, false, 0},
            {K::scale, {}, {}, false, scale},
            {K::separator, {}, {}, false, 0},
            {K::action, "hide_pet", "隐藏宠物", false, 0},
            {K::separator, {}, {}, false, 0},
            {K::action, "close_app", "关闭软件", false, 0}};
}

// A user who is signed in.
class SignedInTokenSource final : public LoginTokenSource {
public:
    QCoro::Task<std::optional<QString>> readToken() override { co_return QStringLiteral("token"); }
};

struct Stage {
    explicit Stage(const QString& dir, bool canWalk = false, DesktopPetShell::Timings timings = {},
                   std::shared_ptr<LoginTokenSource> login = std::make_shared<NoLoginTokenSource>()) {
        AppScopeOverrides overrides;
        overrides.repository = &desktop.prefs.repository();
        overrides.loginTokenSource = std::move(login);
        StoredPetState stored;
        stored.pet.id = "pet-1";
        stored.pet.generatedAssetPaths["idle"] = writePetPicture(dir);
        if (canWalk) stored.pet.generatedAssetPaths["walk_left"] = stored.pet.generatedAssetPaths["idle"];
        overrides.storedPet = stored;
        scope = std::make_unique<AppScope>(overrides);
        shell = std::make_unique<DesktopPetShell>(*scope, timings);
        shell->setMenuModel(menuItems, [this](const QString& key) { chosen << key; });
        shell->resize(360, 400);
        shell->show();
    }
    // Waits for the first capture of the pet's pixels.
    bool captured() {
        return QTest::qWaitFor([this] { return shell->clickThroughStarted() && shell->hitTest().mask().has_value(); });
    }
    FakeDesktop desktop;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<DesktopPetShell> shell;
    QStringList chosen;
};

QWidget* hudPanel(const Stage& s) {
    return s.shell->hud()->panel();
}

// QTest delivers widget clicks to the widget given: find the one under the point, as the window
// would, and click it there.
void clickShellAt(DesktopPetShell& shell, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* target = shell.childAt(at.toPoint());
    if (!target) target = &shell;
    QTest::mouseClick(target, button, {}, target->mapFrom(&shell, at.toPoint()));
}
} // namespace

class TestDesktopPetShell final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qRegisterMetaType<IdleEvent>();
    }

    void firstFrameSizesWindowAndCapturesThePet();
    void hoverOpensPanelAndLeavingHidesAfterDelay();
    void tapOpensAndTapElsewhereCloses();
    void wheelZoomsOnlyOverThePetOncePerLockOut();
    void wheelRespectsScaleLimits_data();
    void wheelRespectsScaleLimits();
    void tauntsAreDroppedWhilePanelOrMenuIsOpen();
    void idleSleepOnlyForPetsThatCannotWalk();
    void bubbleIsAnExtraHitRegionWhileShown();
    void contextMenuOpensBesideThePetInAnEnlargedWindow();
    void sliderResizesPetNowAndWindowOnClose();
    void contextMenuWithoutEnlargementStillOpens();
    void disposingWithMenuOpenRestoresTheWindow();
    void dragForcesInteractionAndSavesWhenMovesSettle();
    void menuRowsComeFromTheAppMenu_data();
    void menuRowsComeFromTheAppMenu();
    void hidingNeedsATrayToComeBack();
    void menuRowsFollowAKnownSignIn();
    void grownMenuStaysInsideTheWindow();
    void fakeIconsHaveRoomAtAnyScale();

private:
    QTemporaryDir m_dir;
};

void TestDesktopPetShell::firstFrameSizesWindowAndCapturesThePet() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    // The window takes the mouse at start, then lets it through except over the pet.
    QCOMPARE(s.desktop.window.ignoreHistory.value(0, true), false);
    QVERIFY(s.desktop.window.ignoreMouse);
    QVERIFY(s.shell->hitsPet(kPetBody));
    QVERIFY(!s.shell->hitsPet(kSpriteCorner));
    QVERIFY(!s.shell->hitsPet(kEmptyWindow));
    QCOMPARE(s.shell->clickThrough().spriteRect, QRectF(105, 250, 150, 150));
    QVERIFY(s.desktop.window.calls.contains("setSize") || s.desktop.window.calls.contains("setBounds"));
    // The greeting is shown.
    QCOMPARE(s.shell->bubbleText(), bootTaunt());
    QVERIFY(s.shell->bubble()->rendered());
}

void TestDesktopPetShell::hoverOpensPanelAndLeavingHidesAfterDelay() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    QTest::mouseMove(s.shell.get(), kSpriteCorner.toPoint());
    QVERIFY(!s.shell->hudOpen());
    QTest::mouseMove(s.shell.get(), kPetBody.toPoint());
    QTRY_VERIFY(s.shell->hudOpen());
    QVERIFY(!s.shell->bubbleVisible()); // the panel replaces the greeting
    QVERIFY(s.shell->clickThrough().forceInteractive());

    // From the pet onto the panel within the delay: it stays open.
    QWidget* panel = hudPanel(s);
    QTRY_VERIFY(panel->isVisible());
    const QPoint onPanel = panel->mapTo(s.shell.get(), panel->rect().center());
    QTest::mouseMove(s.shell.get(), onPanel);
    QTRY_VERIFY(s.shell->hoveringHud());
    QTest::qWait(500);
    QVERIFY(s.shell->hudOpen());

    // Leaving both: closed 350 ms later, not before.
    QTest::mouseMove(s.shell.get(), kEmptyWindow.toPoint());
    QTRY_VERIFY(!s.shell->hoveringHud());
    QTest::qWait(200);
    QVERIFY(s.shell->hudOpen());
    QTRY_VERIFY(!s.shell->hudOpen());
    QVERIFY(!s.shell->clickThrough().forceInteractive());
}

void TestDesktopPetShell::tapOpensAndTapElsewhereCloses() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    s.shell->showHud();
    s.shell->closeHud();
    QVERIFY(!s.shell->hudOpen());
    clickShellAt(*s.shell, kSpriteCorner);
    QVERIFY(!s.shell->hudOpen());
    clickShellAt(*s.shell, kPetBody);
    QVERIFY(s.shell->hudOpen());
    // A second tap on the pet does nothing more.
    clickShellAt(*s.shell, kPetBody);
    QVERIFY(s.shell->hudOpen());
    clickShellAt(*s.shell, kEmptyWindow);
    QVERIFY(!s.shell->hudOpen());

    // A right-click opens the menu instead of the panel; a tap on the pet then reopens the panel.
    clickShellAt(*s.shell, kPetBody, Qt::RightButton);
    QTRY_VERIFY(s.shell->contextMenuOpen());
    QVERIFY(!s.shell->hudOpen());
    s.shell->resize(1090, 700); // the enlarged window, the pet's feet where they were
    clickShellAt(*s.shell, QPointF(545, 700 - 75));
    QVERIFY(!s.shell->contextMenuOpen());
    QVERIFY(s.shell->hudOpen());
}

void TestDesktopPetShell::wheelZoomsOnlyOverThePetOncePerLockOut() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    PetScaleNotifier& scale = s.scope->petScaleProvider();
    QVERIFY(!s.shell->wheelZoom(kSpriteCorner, -120));
    QCOMPARE(scale.state(), 100);

    // A real wheel-up event over the body: +10.
    QWheelEvent up(kPetBody, s.shell->mapToGlobal(kPetBody), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.shell.get(), &up);
    QCOMPARE(scale.state(), 110);
    // A burst inside the lock-out changes nothing more.
    const QPointF body = s.shell->spriteRect().center();
    for (int i = 0; i < 10; ++i) s.shell->wheelZoom(body, -120);
    QCOMPARE(scale.state(), 110);
    QTRY_VERIFY(!s.shell->wheelLocked());
    QVERIFY(s.shell->wheelZoom(s.shell->spriteRect().center(), 120));
    QCOMPARE(scale.state(), 100);
    // The sprite follows the scale.
    QCOMPARE(s.shell->sprite()->spriteSize(), 150.0);
}

void TestDesktopPetShell::wheelRespectsScaleLimits_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expected");
    QTest::newRow("300 % wheel up") << 300 << -120 << 300;
    QTest::newRow("25 % wheel down") << 25 << 120 << 25;
    QTest::newRow("295 % wheel up is capped") << 295 << -120 << 300;
    QTest::newRow("no vertical delta") << 100 << 0 << 100;
}

void TestDesktopPetShell::wheelRespectsScaleLimits() {
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, expected);
    Stage s(m_dir.path());
    s.scope->petScaleProvider().setScalePercent(start);
    QVERIFY(s.captured());
    QTest::qWait(300); // a capture of the pet at its new size
    s.shell->wheelZoom(s.shell->spriteRect().center(), delta);
    QCOMPARE(s.scope->petScaleProvider().state(), expected);
}

void TestDesktopPetShell::tauntsAreDroppedWhilePanelOrMenuIsOpen() {
    DesktopPetShell::Timings timings;
    timings.idle = {60'000, 150, 30}; // taunt after 150 ms alone
    Stage s(m_dir.path(), false, timings);
    QVERIFY(s.captured());
    s.shell->showHud();
    QSignalSpy events(&s.shell->idleDetector(), &IdleDetector::idleEvent);
    // The panel records an interaction; the taunt comes 150 ms later and is dropped.
    QTRY_VERIFY(!events.isEmpty());
    QCOMPARE(events.first().first().value<IdleEvent>(), IdleEvent::taunt);
    QCOMPARE(s.shell->bubbleText(), bootTaunt());
    QVERIFY(!s.shell->bubbleVisible());

    // With the panel closed the next taunt is shown in the bubble.
    s.shell->closeHud();
    s.shell->idleDetector().recordInteraction();
    QTRY_VERIFY(s.shell->bubbleVisible());
    QCOMPARE(s.shell->bubbleText(), s.shell->idleDetector().currentTaunt());
    QVERIFY(randomTaunts().contains(s.shell->bubbleText()));
}

void TestDesktopPetShell::idleSleepOnlyForPetsThatCannotWalk() {
    {
        Stage s(m_dir.path(), false);
        s.shell->onIdleEvent(IdleEvent::sleep);
        QCOMPARE(s.scope->currentActionProvider().state().key(), QString("sleep"));
        s.shell->onIdleEvent(IdleEvent::wakeUp);
        // Waking asks the sleep clip to finish its second half first.
        QCOMPARE(s.scope->sleepPlaybackProvider().state(), SleepPlaybackPhase::secondHalf);
    }
    {
        Stage s(m_dir.path(), true);
        s.shell->onIdleEvent(IdleEvent::sleep);
        QCOMPARE(s.scope->currentActionProvider().state().key(), QString("idle"));
    }
}

void TestDesktopPetShell::bubbleIsAnExtraHitRegionWhileShown() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    QTRY_COMPARE(s.shell->clickThrough().extraHitRegions().size(), std::size_t(1));
    const QRectF region = s.shell->clickThrough().extraHitRegions().front();
    SpeechBubble* bubble = s.shell->bubble();
    QCOMPARE(region, bubble->shapeRect().translated(bubble->pos()));
    // Its tail ends 4 px above the sprite square.
    QCOMPARE(region.bottom(), 400.0 - 150 - 4);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->shapeRect().center().toPoint());
    QVERIFY(!s.shell->bubbleVisible());
    QTRY_VERIFY(s.shell->clickThrough().extraHitRegions().empty());
}

void TestDesktopPetShell::contextMenuOpensBesideThePetInAnEnlargedWindow() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    // Near the right edge of the 1920 px screen: the menu opens on the left.
    s.desktop.window.rect = QRectF(1500, 600, 360, 400);
    s.shell->showHud();
    awaitBlocking(s.shell->openContextMenu());
    QVERIFY(s.shell->contextMenuOpen());
    QVERIFY(!s.shell->hudOpen());
    QVERIFY(!s.shell->hud()->isVisible());
    QVERIFY(!s.shell->bubbleVisible());
    QCOMPARE(s.shell->menuSide(), PetContextMenuSide::left);
    QVERIFY(s.shell->contextMenuBoundsActive());
    QVERIFY(s.shell->clickThrough().forceInteractive());
    // Enlarged to 1090 x 700 around the pet's feet (bottom centre 1680, 1000).
    QCOMPARE(s.desktop.window.rect, QRectF(1680 - 545, 1000 - 700, 1090, 700));
    s.shell->resize(1090, 700);
    QVERIFY(s.shell->menu()->isVisible());
    const QPoint menuAt = s.shell->menu()->pos();
    QCOMPARE(menuAt, QPoint((1090 - 150) / 2 - 232, 700 - 330));
    s.shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.shell.get()));
    QCOMPARE(QApplication::focusWidget(), s.shell->menu()->findChild<QWidget*>("pet_context_pet_library"));
    QVERIFY(!s.shell->menu()->findChild<QWidget*>("pet_context_header")->isEnabled());

    // A second right-click does nothing.
    const qsizetype placements = s.desktop.window.boundsHistory.size();
    awaitBlocking(s.shell->openContextMenu());
    QCOMPARE(s.desktop.window.boundsHistory.size(), placements);

    // Choosing an entry reports it and closes the menu; the window returns to the pet's size with
    // its feet where they were.
    QTest::mouseClick(s.shell->menu()->findChild<QWidget*>("pet_context_plaza"), Qt::LeftButton);
    QCOMPARE(s.chosen, QStringList{"plaza"});
    QVERIFY(!s.shell->contextMenuOpen());
    QCOMPARE(s.desktop.window.rect, QRectF(1500, 600, 360, 400));
    QVERIFY(!s.shell->clickThrough().forceInteractive());
    QVERIFY(!s.shell->menu()->isVisible());
}

void TestDesktopPetShell::sliderResizesPetNowAndWindowOnClose() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    s.desktop.window.rect = QRectF(200, 600, 360, 400);
    awaitBlocking(s.shell->openContextMenu());
    QCOMPARE(s.shell->menuSide(), PetContextMenuSide::right);
    s.shell->resize(1090, 700);
    QTest::mouseClick(s.shell->menu()->findChild<QWidget*>("pet_context_scale_menu"), Qt::LeftButton);
    QVERIFY(s.shell->menu()->sliderExpanded());
    QVERIFY(s.shell->contextMenuOpen());
    auto* slider = s.shell->menu()->findChild<QSlider*>("pet_context_scale_slider");
    QVERIFY(slider);
    slider->setValue(60); // 300 %
    QCOMPARE(s.scope->petScaleProvider().state(), 300);
    QCOMPARE(s.shell->sprite()->spriteSize(), 450.0);
    QCOMPARE(s.desktop.window.rect.size(), QSizeF(1390 - 300, 700)); // still the enlarged window
    QCOMPARE(s.shell->menu()->findChild<QLabel*>("pet_context_scale_value")->text(), QString("300%"));

    // An outside tap closes the menu: the window takes the 300 % size around the same feet.
    clickShellAt(*s.shell, QPointF(5, 5));
    QVERIFY(!s.shell->contextMenuOpen());
    QCOMPARE(s.desktop.window.rect, QRectF(380 - 225, 1000 - 700, 450, 700));
}

void TestDesktopPetShell::contextMenuWithoutEnlargementStillOpens() {
    LogCapture log;
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    s.desktop.window.failOn = "setBounds";
    awaitBlocking(s.shell->openContextMenu());
    QVERIFY(s.shell->contextMenuOpen());
    QVERIFY(!s.shell->contextMenuBoundsActive());
    QCOMPARE(log.linesStartingWith("[DesktopPetShell] context menu bounds error: ").size(), 1);
    s.desktop.window.failOn.clear();
    const int before = s.desktop.window.boundsHistory.size();
    awaitBlocking(s.shell->closeContextMenu());
    QCOMPARE(s.desktop.window.boundsHistory.size(), before);
    QVERIFY(log.linesStartingWith("[DesktopPetShell] context menu restore error: ").isEmpty());
}

void TestDesktopPetShell::disposingWithMenuOpenRestoresTheWindow() {
    Stage s(m_dir.path());
    QVERIFY(s.captured());
    s.desktop.window.rect = QRectF(400, 500, 360, 400);
    awaitBlocking(s.shell->openContextMenu());
    QCOMPARE(s.desktop.window.rect.size(), QSizeF(1090, 700));
    s.shell.reset();
    QCOMPARE(s.desktop.window.rect, QRectF(400, 500, 360, 400));
    QVERIFY(!s.desktop.controller.temporaryBoundsActive());
    QVERIFY(!s.desktop.window.ignoreMouse); // the next shell gets a window that takes the mouse
}

void TestDesktopPetShell::dragForcesInteractionAndSavesWhenMovesSettle() {
    DesktopPetShell::Timings timings;
    timings.dragSettleMs = 60;
    Stage s(m_dir.path(), false, timings);
    QVERIFY(s.captured());
    QWidget* region = s.shell->findChild<QWidget*>("pet_drag_region");
    const QPoint pressAt = region->mapFrom(s.shell.get(), kPetBody.toPoint());
    QTest::mousePress(region, Qt::LeftButton, {}, pressAt);
    QMouseEvent move(QEvent::MouseMove, pressAt + QPoint(20, 0), region->mapToGlobal(pressAt + QPoint(20, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(region, &move);
    QVERIFY(s.desktop.window.calls.contains("startDragging"));
    QVERIFY(s.shell->dragging());
    QVERIFY(s.shell->clickThrough().forceInteractive());
    // The window manager moves the window; the drag ends once it has stopped.
    s.desktop.window.setBounds(QRectF(300, 200, 360, 400));
    Q_EMIT s.desktop.window.moved();
    QTRY_VERIFY(!s.shell->dragging());
    QVERIFY(!s.shell->clickThrough().forceInteractive());
    const std::optional<PrefValue> left = s.desktop.prefs.store().get("window_bounds_left");
    QVERIFY(left.has_value());
    QCOMPARE(std::visit([](const auto& v) { return QVariant(v).toDouble(); }, *left), 300.0);
    QTest::mouseRelease(region, Qt::LeftButton, {}, pressAt + QPoint(20, 0));
    QVERIFY(!s.shell->hudOpen()); // a drag is not a tap

    // Near the screen's top-left corner the panel borrows a larger window round the pet; a drag
    // gives it back first, so the pet's own window is dragged and saved.
    s.desktop.window.rect = QRectF(-105, -250, 360, 400);
    s.shell->showHud();
    QVERIFY(s.shell->hudBoundsActive());
    QVERIFY(s.desktop.window.rect.contains(QRectF(-105, -250, 360, 400)));
    QVERIFY(s.desktop.window.rect.bottom() > 150); // the panel opens below the pet
    s.shell->startNativeDrag();
    QVERIFY(!s.shell->hudBoundsActive());
    QCOMPARE(s.desktop.window.rect, QRectF(-105, -250, 360, 400));
    s.desktop.window.setBounds(QRectF(400, 300, 360, 400));
    Q_EMIT s.desktop.window.moved();
    QTRY_VERIFY(!s.shell->dragging());
    QCOMPARE(s.desktop.prefs.store().get("window_bounds_left"), std::optional<PrefValue>(400.0));
    QCOMPARE(s.desktop.prefs.store().get("window_bounds_height"), std::optional<PrefValue>(400.0));
    s.shell->closeHud();
    QCOMPARE(s.desktop.window.rect, QRectF(400, 300, 360, 400)); // closing moves nothing back

    // A refused drag is logged and leaves nothing forced.
    LogCapture log;
    s.desktop.window.failOn = "startDragging";
    s.shell->startNativeDrag();
    QVERIFY(!s.shell->dragging());
    QCOMPARE(log.linesStartingWith("[DesktopPetShell] startDragging error: ").size(), 1);
}

void TestDesktopPetShell::menuRowsComeFromTheAppMenu_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("trayReady");
    QTest::addColumn<QStringList>("rows");
    const QStringList common{"pet_context_header", "-", "pet_context_pet_library", "pet_context_plaza", "-",
                             "pet_context_scale_menu", "-"};
    QTest::newRow("signed out: no mode entry, never a logout")
        << false << true << common + QStringList{"pet_context_hide_pet", "-", "pet_context_close_app"};
    QTest::newRow("signed in: back to setup")
        << true << true
        << common + QStringList{"pet_context_back_setup", "-", "pet_context_hide_pet", "-", "pet_context_close_app"};
    QTest::newRow("no tray: nothing could bring a hidden pet back")
        << false << false << common + QStringList{"pet_context_close_app"};
    QTest::newRow("signed in, no tray")
        << true << false << common + QStringList{"pet_context_back_setup", "-", "pet_context_close_app"};
}

void TestDesktopPetShell::menuRowsComeFromTheAppMenu() {
    QFETCH(bool, signedIn);
    QFETCH(bool, trayReady);
    QFETCH(QStringList, rows);
    PetContextMenu menu;
    menu.setItems(petContextMenuItems(135, signedIn, trayReady));
    QStringList shown;
    for (QObject* child : menu.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        if (w->objectName().isEmpty() && w->height() == 6) {
            shown << "-";
        } else if (auto* row = w->findChild<QWidget*>("pet_context_scale_menu")) {
            shown << row->objectName();
        } else if (!w->objectName().isEmpty()) {
            shown << w->objectName();
        }
    }
    QCOMPARE(shown, rows);
    QVERIFY(!menu.findChild<QWidget*>("pet_context_header")->isEnabled());
    QCOMPARE(menu.findChild<QLabel*>("pet_context_scale_value")->text(), QString("135%"));
    QCOMPARE(menu.findChild<QAbstractButton*>("pet_context_close_app")->text(), QString("关闭软件"));
}

void TestDesktopPetShell::hidingNeedsATrayToComeBack() {
    // The shell as the app builds it: the tray icon comes up after the pet is on screen.
    Stage s(m_dir.path());
    std::unique_ptr<QWidget> shell(createDesktopPetShell(*s.scope, nullptr));
    auto* pet = static_cast<DesktopPetShell*>(shell.get());
    pet->resize(360, 400);
    pet->show();
    awaitBlocking(pet->openContextMenu());
    QVERIFY(pet->contextMenuOpen());
    QVERIFY(!pet->menu()->findChild<QWidget*>("pet_context_hide_pet"));
    awaitBlocking(pet->closeContextMenu());
    s.scope->trayReadyProvider().set(true);
    awaitBlocking(pet->openContextMenu());
    QVERIFY(pet->menu()->findChild<QWidget*>("pet_context_hide_pet"));
    awaitBlocking(pet->closeContextMenu());
}

void TestDesktopPetShell::menuRowsFollowAKnownSignIn() {
    // Signed in while the pet's menu was closed (the state already read by another screen): the
    // menu that opens next offers the signed-in rows.
    Stage s(m_dir.path(), false, {}, std::make_shared<SignedInTokenSource>());
    std::unique_ptr<QWidget> shell(createDesktopPetShell(*s.scope, nullptr));
    auto* pet = static_cast<DesktopPetShell*>(shell.get());
    pet->resize(360, 400);
    pet->show();
    QVERIFY(awaitBlocking(s.scope->isSignedInProvider().value()));
    awaitBlocking(pet->openContextMenu());
    QVERIFY(pet->contextMenuOpen());
    QVERIFY(pet->menu()->findChild<QWidget*>("pet_context_back_setup"));
    awaitBlocking(pet->closeContextMenu());
}

void TestDesktopPetShell::grownMenuStaysInsideTheWindow() {
    Stage s(m_dir.path());
    // Signed in: the longest menu (with "返回设置").
    s.shell->setMenuModel([](int scale, bool) { return petContextMenuItems(scale, true, true); },
                          [](const QString&) {});
    QVERIFY(s.captured());
    s.desktop.window.rect = QRectF(200, 600, 360, 400);
    awaitBlocking(s.shell->openContextMenu());
    s.shell->resize(1090, 700);
    PetContextMenu* menu = s.shell->menu();
    const QRect inside = s.shell->rect().adjusted(8, 8, -8, -8);
    QVERIFY(inside.contains(menu->geometry()));
    // Beside the pet on the right.
    QCOMPARE(menu->x(), (1090 - 150) / 2 + 8 + 150);
    const int closedHeight = menu->height();

    // The size row opens below: the menu grows and moves up to stay whole.
    QTest::mouseClick(menu->findChild<QWidget*>("pet_context_scale_menu"), Qt::LeftButton);
    QVERIFY(menu->sliderExpanded());
    QTRY_VERIFY(menu->height() > closedHeight + 30); // the 36 px slider row, less the rows' overlap
    QTest::qWait(250); // the height animation has finished
    QVERIFY(inside.contains(menu->geometry()));
    QCOMPARE(menu->geometry().bottom() + 1, 700 - 8);
}

void TestDesktopPetShell::fakeIconsHaveRoomAtAnyScale() {
    Stage s(m_dir.path());
    s.scope->petScaleProvider().setScalePercent(25);
    s.scope->inWindowOverlayProvider().set(QStringLiteral("mischief"));
    auto* overlay = s.shell->findChild<QWidget*>("in_window_overlay");
    QVERIFY(overlay->isVisible());
    // A 150 px square at the pet's feet holds every icon's path (up to 112 x 92), whatever the pet's size.
    QCOMPARE(overlay->geometry(), QRect(105, 250, 150, 150));
    QVERIFY(overlay->rect().contains(QRect(0, 0, 112, 92)));
    s.scope->petScaleProvider().setScalePercent(300);
    s.shell->resize(450, 700);
    QCOMPARE(overlay->geometry(), QRect(0, 250, 450, 450));
}

QTEST_MAIN(TestDesktopPetShell)
#include "test_desktop_pet_shell.moc"
