// The window controller's geometry and personalities against fake window and screen services.
#include "core/app/app_scope.h"
#include "core/window/pet_panel_placement.h"
#include "core/window/pet_scale.h"
#include "core/window/window_controller.h"
#include "core/window/window_mouse_events.h"
#include "core/window/window_position_store.h"
#include "platform/preference_store.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

#include <QtTest>

// Checks the arithmetic that places the pet's window, menu and panel, and the way the controller
// turns one window into either the pet or the main window. The geometry tests call plain functions
// with rectangles from data tables. The others build a FakeDesktop, drive its controller, then
// read back what the fake window, preference store or log recorded. Most of the numbers follow
// from one point, the pet's feet: the bottom centre of the window, which a resize keeps still
// unless a display edge forces a move. The metatype declaration lets a list of displays travel
// through a table column.
Q_DECLARE_METATYPE(QList<tamora::ScreenDisplay>)

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;
using tamora::test::makeDisplay;

// Qt Test runs the private slots and pairs a slot with the one of the same name ending in _data,
// calling it once per row. A renamed test therefore needs its table renamed too. Tests that touch
// the window build their own FakeDesktop, so a case starts from a fresh window and preference
// store.
class TestWindowController final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void geometryForScale_data();
    void geometryForScale();
    void resizeKeepsFeetAndFits_data();
    void resizeKeepsFeetAndFits();
    void contextMenuSide_data();
    void contextMenuSide();
    void petConfigMakesThePetWindow();
    void setupConfigMakesTheMainWindow();
    void configFailuresAreLoggedAndLeaveTheRestUsable();
    void modeChangesSwitchPersonality();
    void resizeQueueKeepsFeetAndSavesPosition();
    void temporaryBoundsFreezeTheAnchor();
    void failedTemporaryBoundsAreUndone();
    void ignoreMouseEventsFallsBack();
    void menuAndPanelStayWholeOnTheDisplay_data();
    void menuAndPanelStayWholeOnTheDisplay();
    void petFollowsDisplayChanges_data();
    void petFollowsDisplayChanges();
};

// The columns follow from the scale. The sprite is 150 px at 100 percent, so 200 gives 300. The
// window is at least 360 x 400 and otherwise as wide as the sprite and 250 higher: 300 gives 450 x
// 700. The menu window is the sprite's width plus 940, always 700 high in these rows: 150 + 940 =
// 1090.
void TestWindowController::geometryForScale_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<double>("extent");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QSizeF>("menu");
    QTest::newRow("25") << 25 << 37.5 << QSizeF(360, 400) << QSizeF(977.5, 700);
    QTest::newRow("100") << 100 << 150.0 << QSizeF(360, 400) << QSizeF(1090, 700);
    QTest::newRow("150") << 150 << 225.0 << QSizeF(360, 475) << QSizeF(1165, 700);
    QTest::newRow("200") << 200 << 300.0 << QSizeF(360, 550) << QSizeF(1240, 700);
    QTest::newRow("300") << 300 << 450.0 << QSizeF(450, 700) << QSizeF(1390, 700);
    // Scales are brought to steps of 5 before use, so 103 gives 150 x 1.05 = 157.5 and a window
    // height of 157.5 + 250 = 407.5.
    QTest::newRow("103 is read as 105") << 103 << 157.5 << QSizeF(360, 407.5) << QSizeF(1097.5, 700);
    // Values above the range end at 300 instead of making a huge window.
    QTest::newRow("999 is read as 300") << 999 << 450.0 << QSizeF(450, 700) << QSizeF(1390, 700);
}

void TestWindowController::geometryForScale() {
    QFETCH(int, scale);
    QFETCH(double, extent);
    QFETCH(QSizeF, window);
    QFETCH(QSizeF, menu);
    QCOMPARE(WindowController::spriteExtentForScale(scale), extent);
    QCOMPARE(WindowController::petWindowSizeForScale(scale), window);
    QCOMPARE(WindowController::petContextMenuWindowSizeForScale(scale), menu);
    // At 100 percent this is x = (360 - 150) / 2 = 105 and y = 400 - 150 = 250. The sprite shares
    // the window's bottom centre, so keeping that point still while resizing also keeps the pet's
    // feet still.
    const QRectF sprite = WindowController::spriteRectForScale(scale);
    // Centred and standing on the window's bottom edge.
    QCOMPARE(sprite, QRectF((window.width() - extent) / 2, window.height() - extent, extent, extent));
}

// The first three rows start with the feet at (280, 500). Without frames the larger window is only
// centred on that point: 280 - 225 = 55 and 500 - 700 = -200. A frame may then shift the result,
// which gives up the feet position in favour of staying on the display.
void TestWindowController::resizeKeepsFeetAndFits_data() {
    QTest::addColumn<QRectF>("current");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QList<QRectF>>("frames");
    QTest::addColumn<QRectF>("expected");
    const QRectF screen(0, 0, 1920, 1040);
    QTest::newRow("no frames: exact bottom-centre") << QRectF(100, 100, 360, 400) << QSizeF(450, 700) << QList<QRectF>{}
                                                    << QRectF(55, -200, 450, 700);
    // The exact place has its top at -200, so the window moves down to 0 and the feet end at 700
    // instead of 500.
    QTest::newRow("pushed down to the frame top") << QRectF(100, 100, 360, 400) << QSizeF(450, 700)
                                                  << QList<QRectF>{screen} << QRectF(55, 0, 450, 700);
    // Centring gives 280 - 200 = 80, but 400 px cannot fit in a frame 300 wide. The left edge
    // wins, x = 50, and the window hangs over on the right. The height fits, so the top stays at
    // 500 - 300 = 200.
    QTest::newRow("wider than the frame: at its left edge")
        << QRectF(100, 100, 360, 400) << QSizeF(400, 300) << QList<QRectF>{QRectF(50, 0, 300, 1000)}
        << QRectF(50, 200, 400, 300);
    // Anchor (280, 1100) is below both displays; the centre (280, 900) is on the second.
    QTest::newRow("anchor on no display: the display of the centre")
        << QRectF(100, 700, 360, 400) << QSizeF(360, 400)
        << QList<QRectF>{QRectF(2000, 0, 1000, 1000), QRectF(0, 0, 1000, 1040)} << QRectF(100, 640, 360, 400);
    // Neither the feet nor the centre is on a display, so the first in the list is used, although
    // the second is nearer. Its right edge is 0 and its bottom 1080, which gives 0 - 360 = -360
    // and 1080 - 400 = 680.
    QTest::newRow("on no display at all: the first display")
        << QRectF(5000, 5000, 360, 400) << QSizeF(360, 400)
        << QList<QRectF>{QRectF(-1920, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)} << QRectF(-360, 680, 360, 400);
}

void TestWindowController::resizeKeepsFeetAndFits() {
    QFETCH(QRectF, current);
    QFETCH(QSizeF, size);
    QFETCH(QList<QRectF>, frames);
    QFETCH(QRectF, expected);
    QCOMPARE(resizeBoundsKeepingBottomCenter(current, size, std::vector<QRectF>(frames.begin(), frames.end())),
             expected);
}

// The menu opens to the right when the given width fits between the bottom centre of the bounds
// and the display's right edge, and otherwise to the left. The limit itself still counts as
// fitting.
void TestWindowController::contextMenuSide_data() {
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QList<QRectF>>("frames");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("right");
    const QRectF screen(0, 0, 1920, 1040);
    // With no display to measure against, the answer is right whatever the width.
    QTest::newRow("no frames") << QRectF(1800, 0, 360, 400) << QList<QRectF>{} << 900.0 << true;
    // Bottom-centre at x = 1000: 920 px to the right edge.
    QTest::newRow("fits exactly") << QRectF(820, 100, 360, 400) << QList<QRectF>{screen} << 920.0 << true;
    QTest::newRow("one px too wide") << QRectF(820, 100, 360, 400) << QList<QRectF>{screen} << 921.0 << false;
    // The bottom centre is x = -1820. The display starting at 0 is nearer than the one at 3000 and
    // leaves 1920 + 1820 = 3740 px, one less than asked. Measuring to the other display would
    // leave 4920 px and give the right side, so this row also proves which display was chosen.
    QTest::newRow("off-screen: nearest display")
        << QRectF(-2000, 100, 360, 400) << QList<QRectF>{QRectF(3000, 0, 100, 100), screen} << 3741.0 << false;
}

void TestWindowController::contextMenuSide() {
    QFETCH(QRectF, bounds);
    QFETCH(QList<QRectF>, frames);
    QFETCH(double, width);
    QFETCH(bool, right);
    QCOMPARE(petContextMenuSideForBounds(bounds, std::vector<QRectF>(frames.begin(), frames.end()), width),
             right ? PetContextMenuSide::right : PetContextMenuSide::left);
}

// The window starts at the main window's size, so the size check shows that the pet config really
// resized it. Scale 200 means a 300 px sprite and a window 360 wide and 300 + 250 = 550 high.
void TestWindowController::petConfigMakesThePetWindow() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(200, 200, 480, 760);
    desktop.controller.applyPetConfig(200);
    QCOMPARE(desktop.controller.scalePercent(), 200);
    QVERIFY(desktop.window.frameless);
    QCOMPARE(desktop.window.background->alpha(), 0);
    QCOMPARE(desktop.window.rect.size(), QSizeF(360, 550));
    QVERIFY(desktop.window.onTop);
    QVERIFY(desktop.window.skipTaskbar);
    QVERIFY(!desktop.window.shadow);
    QVERIFY(!desktop.window.resizable);
    // No native handler: the window service takes the mouse.
    QCOMPARE(desktop.window.ignoreHistory, QList<bool>{false});
    // The mouse setting is the last call the window sees, after its look and place are set.
    QCOMPARE(desktop.window.calls.last(), QStringLiteral("setIgnoreMouseEvents"));
}

// Going from pet to main window has to undo what the pet config set, so the test applies the pet
// config first. Otherwise the flags checked below could simply be the fake's starting values.
void TestWindowController::setupConfigMakesTheMainWindow() {
    FakeDesktop desktop;
    int restores = 0;
    // Stands in for the native side of the frame channel and counts how often the frame is asked
    // back.
    desktop.frameChannel.handlers[QStringLiteral("restoreNormalFrame")] = [&](const QVariantMap&) {
        ++restores;
        return QVariant(true);
    };
    desktop.controller.applyPetConfig(100);
    // Drops the calls of the pet config, so that the first entry checked at the end belongs to the
    // setup config.
    desktop.window.calls.clear();
    desktop.controller.applySetupConfig();
    QVERIFY(!desktop.window.onTop);
    QVERIFY(!desktop.window.skipTaskbar);
    QVERIFY(desktop.window.shadow);
    QVERIFY(!desktop.window.resizable);
    QVERIFY(desktop.window.centered);
    QCOMPARE(desktop.window.rect.size(), QSizeF(480, 760));
    QCOMPARE(desktop.window.title, QStringLiteral("Tamora赛博陪伴"));
    QCOMPARE(restores, 2); // once in the sequence, once more at the end
    QCOMPARE(desktop.window.calls.first(), QStringLiteral("setIgnoreMouseEvents"));
}

// The configs catch platform errors themselves, so none of these calls may throw into the test.
// How much still happens after an error depends on where it occurs: a failing window call ends the
// sequence, while a failing frame restore is handled on its own.
void TestWindowController::configFailuresAreLoggedAndLeaveTheRestUsable() {
    FakeDesktop desktop;
    LogCapture log;
    // Names the window call that is to fail, so the sequence breaks off part way through.
    desktop.window.failOn = QStringLiteral("setAlwaysOnTop");
    desktop.controller.applyPetConfig(100);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowController] applyPetConfig error: ")).size(), 1);
    QVERIFY(!desktop.window.skipTaskbar); // the steps after the failure are skipped

    // A platform error of the frame channel is its own line; the switch goes on.
    log.clear();
    // Must be cleared first: the setup config also changes the on-top flag and would stop there,
    // before its size is set.
    desktop.window.failOn.clear();
    desktop.frameChannel.handlers[QStringLiteral("restoreNormalFrame")] = [](const QVariantMap&) -> QVariant {
        throw PlatformException(QStringLiteral("no frame"));
    };
    desktop.controller.applySetupConfig();
    // Two lines because the setup config restores the frame twice, and both attempts fail and are
    // logged separately. The size check below shows that the steps after them still ran.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowFrame] native frame restore failed: no frame")).size(), 2);
    QCOMPARE(desktop.window.rect.size(), QSizeF(480, 760));

    // Without any window the controller logs instead of crashing.
    log.clear();
    // The controller looks the window up through this shared platform object, so clearing the
    // pointer is enough to make the window calls fail.
    desktopPlatform().window = nullptr;
    desktop.controller.applySetupConfig();
    desktop.controller.applyPetConfig();
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowController] applySetupConfig error: ")).size(), 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowController] applyPetConfig error: ")).size(), 1);
    // Restoring the caption title has its own error handling and its own line, so a missing window
    // shows up there as well as in the config's line.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowController] restore caption title error: ")).size(), 1);
}

// The controller follows the scope's providers once it listens. Mode changes are applied before
// the enter call returns, since the counts are compared without waiting for the event loop.
void TestWindowController::modeChangesSwitchPersonality() {
    FakeDesktop desktop;
    test::TempPrefs prefs;
    AppScope scope(AppScopeOverrides{.repository = &prefs.repository(), .initialScalePercent = 150});
    desktop.controller.listen(scope);
    // If both registrations stayed alive, one mode change would be applied twice and the count of
    // 1 below would be 2.
    desktop.controller.listen(scope); // a second registration replaces the first
    // Listening takes over the scope's scale at once, before a mode or scale change is reported.
    QCOMPARE(desktop.controller.scalePercent(), 150);
    QSignalSpy applied(&desktop.controller, &WindowController::personalityApplied);

    scope.appModeProvider().enterPetMode();
    QCOMPARE(applied.size(), 1);
    QVERIFY(desktop.window.frameless);
    // Scale 150 makes a 225 px sprite, so the height is 225 + 250 = 475.
    QCOMPARE(desktop.window.rect.size(), QSizeF(360, 475));

    scope.appModeProvider().enterSetupMode();
    scope.appModeProvider().enterHomeMode(); // another main-window mode: configured again, harmless
    // One each for pet, setup and home: moving between two main-window modes is not skipped as
    // unchanged.
    QCOMPARE(applied.size(), 3);
    QCOMPARE(desktop.window.rect.size(), QSizeF(480, 760));
    QVERIFY(!desktop.window.onTop);

    // The step of 5 applies here too: 298 becomes 300.
    scope.petScaleProvider().setScalePercent(298);
    QCOMPARE(desktop.controller.scalePercent(), 300);
}

// Resizes pass through a queue, and a finished one stores the new position. The fake finishes them
// at once, so the results can be compared directly after the call.
void TestWindowController::resizeQueueKeepsFeetAndSavesPosition() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(100, 300, 360, 400); // feet at (280, 700)
    desktop.controller.resizePetWindow(200);
    // Feet at y = 700 and a height of 550 put the top at 150. The width stays 360, so x does not
    // change.
    QCOMPARE(desktop.window.rect, QRectF(100, 150, 360, 550));
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::top), std::optional<PrefValue>(150.0));
    QCOMPARE(desktop.prefs.store().getString(WindowPrefKeys::displaySignature),
             std::optional<QString>(QStringLiteral("DISPLAY1|1920x1080@0x0")));

    // The first frame forces a re-layout through a one pixel larger window and stores nothing.
    desktop.window.boundsHistory.clear();
    // The resize above stored this key. It is removed so that its absence at the end proves that
    // synchronizing writes no position.
    desktop.prefs.store().remove(WindowPrefKeys::top);
    desktop.controller.synchronizePetWindow(200);
    // The window already has its final size, and setting the same bounds again would change
    // nothing. The larger step is centred on the feet as well: 280 - 180.5 = 99.5 and 700 - 551 =
    // 149. The second step returns to the exact bounds.
    QCOMPARE(desktop.window.boundsHistory,
             (QList<QRectF>{QRectF(99.5, 149, 361, 551), QRectF(100, 150, 360, 550)}));
    QVERIFY(!desktop.prefs.store().get(WindowPrefKeys::top));

    // A failing step is logged and the queue goes on.
    LogCapture log;
    // The failed resize to 100 leaves the window as it was. The next one still computes from the
    // feet at (280, 700): 280 - 225 = 55 and 700 - 700 = 0.
    desktop.window.failOn = QStringLiteral("setBounds");
    desktop.controller.resizePetWindow(100);
    desktop.window.failOn.clear();
    desktop.controller.resizePetWindow(300);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowController] resizePetWindow error: ")).size(), 1);
    QCOMPARE(desktop.window.rect, QRectF(55, 0, 450, 700));
}

// While temporary bounds are active, as for a larger menu window, the feet are remembered as an
// anchor. The end places the pet from that anchor and not from wherever the window is by then, so
// a clamped or moved window cannot make the pet drift.
void TestWindowController::temporaryBoundsFreezeTheAnchor() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(800, 600, 360, 400); // feet at (980, 1000)
    QVERIFY(desktop.controller.beginTemporaryPetBounds(QSizeF(1090, 700)));
    // Centred on the anchor: 980 - 545 = 435 and 1000 - 700 = 300.
    QCOMPARE(desktop.window.rect, QRectF(435, 300, 1090, 700));
    // Puts the window somewhere meaningless. Code that read the anchor from the current bounds
    // again would now give a different result below.
    desktop.window.rect = QRectF(0, 0, 10, 10);
    QVERIFY(!desktop.controller.beginTemporaryPetBounds()); // already active: anchor untouched
    QCOMPARE(desktop.controller.temporaryAnchor(), std::optional<QPointF>(QPointF(980, 1000)));

    // Resizing now would disturb the temporary bounds, so the new scale waits until they end.
    desktop.controller.resizePetWindow(200); // only remembered
    QCOMPARE(desktop.window.rect, QRectF(0, 0, 10, 10));
    desktop.controller.endTemporaryPetBounds();
    QVERIFY(!desktop.controller.temporaryBoundsActive());
    // The scale of 200 remembered above is applied at the frozen anchor: 980 - 180 = 800 and 1000
    // - 550 = 450.
    QCOMPARE(desktop.window.rect, QRectF(800, 450, 360, 550));

    // Unconstrained bounds may leave the screen, so the pet does not move at all.
    desktop.window.rect = QRectF(0, 600, 360, 400);
    // The second argument turns off fitting to the display. The feet are at (180, 1000), so x =
    // 180 - 620 = -440, where a fitted window would have been moved to 0.
    QVERIFY(desktop.controller.beginTemporaryPetBounds(QSizeF(1240, 700), false));
    QCOMPARE(desktop.window.rect, QRectF(-440, 300, 1240, 700));
    // Leaving pet mode clears the state.
    desktop.controller.applySetupConfig();
    QVERIFY(!desktop.controller.temporaryBoundsActive());
}

// Begin throws to its caller here instead of logging. Both the active flag and the anchor must be
// reset first: with the flag left on, a later begin would return false and resizes would only be
// remembered.
void TestWindowController::failedTemporaryBoundsAreUndone() {
    FakeDesktop desktop;
    desktop.screens.failing = true;
    QVERIFY_THROWS_EXCEPTION(PlatformException, desktop.controller.beginTemporaryPetBounds(QSizeF(1000, 700)));
    QVERIFY(!desktop.controller.temporaryBoundsActive());
    QVERIFY(!desktop.controller.temporaryAnchor());
}

// The native handler is asked first, and the window service is the fallback. Only an answer of
// true counts as done. The handler here echoes its argument, so one handler covers both cases:
// true is accepted, false falls back.
void TestWindowController::ignoreMouseEventsFallsBack() {
    FakeDesktop desktop;
    LogCapture log;
    // The host does it: the window service is not asked.
    desktop.mouseChannel.handlers[QStringLiteral("setIgnoreMouseEvents")] = [](const QVariantMap& args) {
        return QVariant(args.value(QStringLiteral("ignore")).toBool());
    };
    setWindowIgnoreMouseEvents(true);
    QVERIFY(desktop.window.ignoreHistory.isEmpty());
    // Anything but true falls back.
    setWindowIgnoreMouseEvents(false);
    QCOMPARE(desktop.window.ignoreHistory, QList<bool>{false});
    // A platform error is logged, then the fallback.
    desktop.mouseChannel.handlers[QStringLiteral("setIgnoreMouseEvents")] = [](const QVariantMap&) -> QVariant {
        throw PlatformException(QStringLiteral("style refused"));
    };
    setWindowIgnoreMouseEvents(true);
    // The history grows across the whole test: false from the earlier fallback, true from this
    // one.
    QCOMPARE(desktop.window.ignoreHistory, (QList<bool>{false, true}));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[WindowMouseEvents] native style update failed: style refused")});
    // Other errors reach the caller.
    desktop.mouseChannel.handlers[QStringLiteral("setIgnoreMouseEvents")] = [](const QVariantMap&) -> QVariant {
        throw std::logic_error("bug");
    };
    // Only platform errors are turned into a log line and a fallback. A programming error must not
    // be hidden that way.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, setWindowIgnoreMouseEvents(true));
}

// Placed rectangles keep 8 px from the display's edges. Menus also keep 8 px from the sprite,
// panels 4. A menu tries beside, below, then above the pet; a panel tries above, below, then
// beside.
void TestWindowController::menuAndPanelStayWholeOnTheDisplay_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QRectF>("sprite");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<int>("side");
    QTest::addColumn<QRectF>("expected");
    const QRectF screen(0, 0, 1920, 1040);
    const int right = int(PetContextMenuSide::right);
    const int left = int(PetContextMenuSide::left);
    // Menus are 224 x 420 here, panels 300 x 200; sprites 150 px.
    QTest::newRow("menu in the open: beside the pet, 330 above its feet")
        << "menu" << QRectF(800, 600, 150, 150) << screen << right << QRectF(958, 420, 224, 420);
    // The feet at 150 would put the top at -180, so it is moved to the 8 px margin.
    QTest::newRow("menu near the top edge: moved down, still beside the pet")
        << "menu" << QRectF(800, 0, 150, 150) << screen << right << QRectF(958, 8, 224, 420);
    // On the left side x = 1770 - 8 - 224 = 1538. The wanted top of 1040 - 330 = 710 would run off
    // the bottom, and the lowest one allowed is 1040 - 8 - 420 = 612.
    QTest::newRow("menu at the right edge on the left side, near the bottom")
        << "menu" << QRectF(1770, 890, 150, 150) << screen << left << QRectF(1538, 612, 224, 420);
    // Beside the pet the menu would need x = 218 to 442 in a display 300 wide. It goes below at
    // 170 + 8 = 178, and x is held to 300 - 8 - 224 = 68.
    QTest::newRow("menu with no room beside the pet: below it")
        << "menu" << QRectF(60, 20, 150, 150) << QRectF(0, 0, 300, 1040) << right << QRectF(68, 178, 224, 420);
    // Below would end at 758 + 420 = 1178, past the display's 800, so the top is 600 - 8 - 420 =
    // 172.
    QTest::newRow("menu with no room beside or below: above it")
        << "menu" << QRectF(60, 600, 150, 150) << QRectF(0, 0, 300, 800) << right << QRectF(68, 172, 224, 420);
    // Centred on the sprite, 875 - 150 = 725, and 4 px above it: 600 - 4 - 200 = 396.
    QTest::newRow("panel in the open: centred above the pet")
        << "panel" << QRectF(800, 600, 150, 150) << screen << 0 << QRectF(725, 396, 300, 200);
    QTest::newRow("panel near the top-left corner: below the pet, inside the screen")
        << "panel" << QRectF(0, 50, 150, 150) << screen << 0 << QRectF(8, 204, 300, 200);
    // Above would start at -104 and below would end at 454, past 350. Beside gives 250 + 8 = 258,
    // centred on the sprite's height: 175 - 100 = 75.
    QTest::newRow("panel with no room above or below: beside the pet")
        << "panel" << QRectF(100, 100, 150, 150) << QRectF(0, 0, 1920, 350) << 0 << QRectF(258, 75, 300, 200);
}

void TestWindowController::menuAndPanelStayWholeOnTheDisplay() {
    QFETCH(QString, what);
    QFETCH(QRectF, sprite);
    QFETCH(QRectF, frame);
    QFETCH(int, side);
    QFETCH(QRectF, expected);
    const QRectF placed = what == "menu" ? placePetMenu(sprite, QSizeF(224, 420), frame, PetContextMenuSide(side))
                                         : placePetPanel(sprite, QSizeF(300, 200), frame);
    QCOMPARE(placed, expected);
    // Checked apart from the expected values, so a new row whose numbers break the margin fails
    // too. Touching the margin is allowed.
    QVERIFY(frame.adjusted(8, 8, -8, -8).contains(placed));
}

// A pet whose window ends at the bottom of the work area counts as standing and follows that edge
// up or down. One in mid-air moves only as far as needed to be whole on a display.
void TestWindowController::petFollowsDisplayChanges_data() {
    QTest::addColumn<QList<ScreenDisplay>>("before");
    QTest::addColumn<QRectF>("placed");
    QTest::addColumn<QList<ScreenDisplay>>("after");
    QTest::addColumn<QRectF>("expected");
    const QRectF full(0, 0, 1920, 1080);
    const QList<ScreenDisplay> bare{makeDisplay("D", full)};
    const QList<ScreenDisplay> panel{makeDisplay("D", full, QRectF(0, 0, 1920, 1050))};
    // The bottom edge goes from 1080 to 1050, and 1050 - 400 = 650.
    QTest::newRow("a panel appears: the standing pet stands on it")
        << bare << QRectF(1560, 680, 360, 400) << panel << QRectF(1560, 650, 360, 400);
    QTest::newRow("the panel goes: back down to the new bottom")
        << panel << QRectF(1560, 650, 360, 400) << bare << QRectF(1560, 680, 360, 400);
    QTest::newRow("a pet in mid-air stays where it is")
        << bare << QRectF(500, 200, 360, 400) << panel << QRectF(500, 200, 360, 400);
    // The work area now starts at x = 48, so the window moves right from 10 to 48 and keeps its
    // height above the ground.
    QTest::newRow("a panel at the left edge cuts the window: moved inside")
        << bare << QRectF(10, 200, 360, 400) << QList<ScreenDisplay>{makeDisplay("D", full, QRectF(48, 0, 1872, 1080))}
        << QRectF(48, 200, 360, 400);
    // The pet stood on R. On L the furthest right it fits is 960 - 360 = 600, and its feet stay on
    // the bottom at 1080.
    QTest::newRow("its monitor unplugged: onto the one left, still standing")
        << QList<ScreenDisplay>{makeDisplay("L", QRectF(0, 0, 960, 1080)), makeDisplay("R", QRectF(960, 0, 960, 1080))}
        << QRectF(1500, 680, 360, 400) << QList<ScreenDisplay>{makeDisplay("L", QRectF(0, 0, 960, 1080))}
        << QRectF(600, 680, 360, 400);
}

void TestWindowController::petFollowsDisplayChanges() {
    QFETCH(QList<ScreenDisplay>, before);
    QFETCH(QRectF, placed);
    QFETCH(QList<ScreenDisplay>, after);
    QFETCH(QRectF, expected);
    FakeDesktop desktop;
    StoredPetState stored;
    stored.pet.id = "pet-1";
    AppScope scope(AppScopeOverrides{.repository = &desktop.prefs.repository(), .storedPet = stored});
    desktop.controller.listen(scope);
    desktop.screens.list.assign(before.begin(), before.end());
    // The starting place is given as a stored position, so the pet config puts the window there by
    // its normal restore. The displays must be set before that, because restoring fits the
    // position to them.
    QVERIFY(desktop.prefs.store().apply({{WindowPrefKeys::left, placed.left()}, {WindowPrefKeys::top, placed.top()},
                                         {WindowPrefKeys::width, 360.0}, {WindowPrefKeys::height, 400.0}}));
    desktop.controller.applyPetConfig(100);
    QCOMPARE(desktop.window.rect, placed);

    // The new list has to be in place before the change is reported, so that the check sees the
    // new displays.
    desktop.screens.list.assign(after.begin(), after.end());
    desktop.screens.notifyChanged();
    desktop.screens.notifyChanged(); // several reports of one change: one check
    // The check runs later from the event loop, so the test waits for it instead of comparing at
    // once.
    QTRY_COMPARE(desktop.window.rect, expected);
    // The place after the move is what gets stored, so a restart does not bring the old one back.
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::left), std::optional<PrefValue>(expected.left()));
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::top), std::optional<PrefValue>(expected.top()));
}

// Supplies main with an application object. The generated moc file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWindowController)
#include "test_window_controller.moc"
