// Special actions moving and enlarging the pet window, against fake window and screen services.
#include "core/app/app_scope.h"
#include "core/state/current_action_notifier.h"
#include "data/assets/action_animations.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/special_actions/special_action_controller.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/temp_prefs.h"

#include <QtTest>

#include "base/await_blocking.h"

#include <qcoro/qcorotask.h>

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;
using tamora::test::makeDisplay;
using tamora::test::TempPrefs;

namespace {
// Short enough to keep the tests quick. The 150 ms for in-window effects is tied to the waits in
// inWindowEffectsClearAfterTheFirstRun, so changing it means reworking those too.
constexpr SpecialActionTimings kFast{.giantMs = 100, .hopMs = 5, .inWindowMs = 150};

void await(QCoro::Task<>&& task) {
    awaitBlocking(std::move(task));
}
} // namespace

// Each test builds its own FakeDesktop, so placements and injected failures do not carry over
// between tests.
class TestSpecialActions final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void giantCoversTheWorkAreaOnceThenLands();
    void giantFailuresUndoTheEnlargement();
    void parkourHopsInsideTheArea();
    void runawayAndPeekPlacements_data();
    void runawayAndPeekPlacements();
    void peekingPetComesBackWhenItsClipEnds();
    void effectsUseThePlatformsPrimaryDisplay();
    void roamWithoutDisplaysDoesNothing();
    void inWindowEffectsClearAfterTheFirstRun();
    void dispatchAndDispose();
};

void TestSpecialActions::giantCoversTheWorkAreaOnceThenLands() {
    FakeDesktop desktop;
    // The primary is the display at (0, 0), listed second.
    desktop.screens.list = {makeDisplay(QStringLiteral("L"), QRectF(-1920, 0, 1920, 1080)),
                            makeDisplay(QStringLiteral("P"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040))};
    desktop.window.rect = QRectF(700, 500, 360, 400); // feet at (880, 900)
    GiantAction giant(kFast.giantMs);
    giant.run();
    QVERIFY(giant.running());
    // Checked without polling: run() enlarges the window before it returns. The target is the work
    // area, 1040 high, not the full 1080 of the display.
    QCOMPARE(desktop.window.rect, QRectF(0, 0, 1920, 1040));
    giant.run(); // ignored while it lasts
    QCOMPARE(desktop.window.boundsHistory.size(), 1);
    desktop.controller.resizePetWindow(200); // the scale may change meanwhile
    QTRY_VERIFY(!giant.running());
    // Landing uses the scale set meanwhile and keeps the feet where they were. At 200 % the window
    // is 550 high instead of 400, so its top goes to 900 - 550 = 350, while the centre stays at
    // 700 + 180 = 880.
    QCOMPARE(desktop.window.rect, QRectF(700, 350, 360, 550));
    QVERIFY(!desktop.controller.temporaryBoundsActive());

    // While the context menu holds the window larger, giant does not start.
    QVERIFY(desktop.controller.beginTemporaryPetBounds());
    giant.run();
    QVERIFY(!giant.running());
}

void TestSpecialActions::giantFailuresUndoTheEnlargement() {
    FakeDesktop desktop;
    LogCapture log;
    desktop.window.rect = QRectF(700, 500, 360, 400);
    desktop.window.failOn = QStringLiteral("setBounds");
    // With 0 the very first setBounds fails; the parkour case in roamWithoutDisplaysDoesNothing
    // uses 2 to let two calls through first.
    desktop.window.failAfter = 0;
    GiantAction giant(kFast.giantMs);
    giant.run();
    QCOMPARE(log.linesStartingWith(QStringLiteral("[GiantAction] error: setBounds failed")).size(), 1);
    QVERIFY(!giant.running());
    // Both the controller and the action must forget the enlargement. A claim left behind would
    // make later runs refuse to start, as giantCoversTheWorkAreaOnceThenLands shows.
    QVERIFY(!desktop.controller.temporaryBoundsActive());
    QVERIFY(!giant.temporaryBounds());

    // A display without a known work area, or none at all: nothing happens, it may run again.
    desktop.window.failOn.clear();
    log.clear();
    desktop.screens.list = {ScreenDisplay{QStringLiteral("X"), QSizeF(800, 600), std::nullopt, std::nullopt, 1.0}};
    giant.run();
    QVERIFY(!giant.running());
    desktop.screens.failing = true;
    giant.run();
    QVERIFY(!giant.running());
    QCOMPARE(log.linesStartingWith(QStringLiteral("[GiantAction] error: display list unavailable")).size(), 1);
    // Covers the whole test: the failed call was not recorded, and neither of the later runs
    // placed the window.
    QVERIFY(desktop.window.boundsHistory.isEmpty());
}

void TestSpecialActions::parkourHopsInsideTheArea() {
    FakeDesktop desktop;
    RoamAction roam(std::mt19937(11), kFast.hopMs);
    await(roam.run(QStringLiteral("parkour")));
    QVERIFY(!roam.running());
    // One parkour run is six placements, with no seventh to bring the window back to where it
    // began.
    QCOMPARE(desktop.window.boundsHistory.size(), 6);
    for (const QRectF& hop : desktop.window.boundsHistory) {
        QCOMPARE(hop.size(), QSizeF(360, 400));
        QVERIFY(QRectF(0, 0, 1920, 1040).contains(hop));
    }
    // A work area smaller than the window pins every placement to its left/top edge.
    desktop.window.boundsHistory.clear();
    // The room for moving would be negative here, 300 - 360 = -60 across and 300 - 400 = -100
    // down, so a random position has no valid range and the area's corner (10, 20) is expected
    // each time.
    desktop.screens.list = {makeDisplay(QStringLiteral("tiny"), QRectF(0, 0, 300, 300), QRectF(10, 20, 300, 300))};
    await(roam.run(QStringLiteral("parkour")));
    for (const QRectF& hop : desktop.window.boundsHistory) QCOMPARE(hop.topLeft(), QPointF(10, 20));
}

void TestSpecialActions::runawayAndPeekPlacements_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("scale");
    // Each rectangle is a range for the window's top-left corner, not a window. Zero width or
    // height turns it into a line, and zero for both into a single point. For runaway, 1560 is
    // 1920 - 360 and 640 is 1040 - 400, the furthest the window goes while still inside the area.
    QTest::addColumn<QList<QRectF>>("allowed");
    const QRectF a(0, 0, 1920, 1040);
    // Runaway: on one of the four edges. Peek at 100 %: the sprite square (105, 250, 150, 150 in
    // the window) shows a 75 x 75 corner of itself inside the area.
    QTest::newRow("runaway") << QStringLiteral("runaway") << 100
                             << QList<QRectF>{QRectF(0, 0, 0, 640), QRectF(1560, 0, 0, 640), QRectF(0, 0, 1560, 0),
                                              QRectF(0, 640, 1560, 0)};
    // To show 75 px at the left, the sprite's right side (105 + 150 = 255 into the window) must
    // sit at x = 75, giving 75 - 255 = -180; at the right, 1920 - 75 - 105 = 1740. Vertically the
    // same sums give 75 - 400 = -325 and 1040 - 75 - 250 = 715.
    QTest::newRow("peek") << QStringLiteral("peek") << 100
                          << QList<QRectF>{QRectF(-180, -325, 0, 0), QRectF(1740, -325, 0, 0), QRectF(-180, 715, 0, 0),
                                           QRectF(1740, 715, 0, 0)};
    Q_UNUSED(a);
}

void TestSpecialActions::runawayAndPeekPlacements() {
    QFETCH(QString, key);
    QFETCH(int, scale);
    QFETCH(QList<QRectF>, allowed);
    FakeDesktop desktop;
    desktop.controller.setPetScalePercent(scale);
    // One action serves all forty runs so that its random engine moves on. A new one per run,
    // seeded alike, would keep repeating the first choice.
    RoamAction roam(std::mt19937(5), kFast.hopMs);
    QSet<int> used;
    for (int i = 0; i < 40; ++i) {
        await(roam.run(key));
        const QPointF p = desktop.window.rect.topLeft();
        int which = -1;
        // The last match wins, so a corner shared by two runaway edges counts once: (0, 0) lies on
        // the left and top lines and is booked as top. The 1e-9 margin absorbs rounding.
        for (int k = 0; k < allowed.size(); ++k) {
            const QRectF& line = allowed[k];
            if (p.x() >= line.left() - 1e-9 && p.x() <= line.right() + 1e-9 && p.y() >= line.top() - 1e-9 &&
                p.y() <= line.bottom() + 1e-9)
                which = k;
        }
        QVERIFY2(which >= 0, qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
        used.insert(which);
    }
    QCOMPARE(used.size(), 4); // every edge / corner comes up
    QCOMPARE(desktop.window.boundsHistory.size(), 40);
    QVERIFY(!desktop.prefs.store().get(WindowPrefKeys::left)); // not saved
}

void TestSpecialActions::peekingPetComesBackWhenItsClipEnds() {
    FakeDesktop desktop;
    TempPrefs prefs;
    AppScope scope(AppScopeOverrides{.repository = &prefs.repository()});
    desktop.window.rect = QRectF(700, 500, 360, 400);
    SpecialActionController controller(std::mt19937(3), kFast);
    // The peek clip is current before the trigger, so the later resetToIdle() is a real change of
    // action, which is what brings the pet back.
    scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("peek")));
    controller.trigger(QStringLiteral("peek"), scope);
    // The placement waits for the current frame, hence the polling; the way back below is checked
    // at once because it happens inside resetToIdle().
    QTRY_COMPARE(desktop.window.boundsHistory.size(), 1);
    // The pet's own square overlaps the work area by exactly 75 x 75.
    const QRectF sprite = WindowController::spriteRectForScale(100).translated(desktop.window.rect.topLeft());
    const QRectF shown = sprite.intersected(QRectF(0, 0, 1920, 1040));
    QCOMPARE(shown.size(), QSizeF(75, 75));
    scope.currentActionProvider().resetToIdle(); // the clip ended
    QCOMPARE(desktop.window.rect, QRectF(700, 500, 360, 400));
    QCOMPARE(desktop.window.boundsHistory.size(), 2);
    scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("feed")));
    QCOMPARE(desktop.window.boundsHistory.size(), 2); // once only

    // Dragged somewhere else while it peeked: it stays where the user put it.
    scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("peek")));
    controller.trigger(QStringLiteral("peek"), scope);
    QTRY_COMPARE(desktop.window.boundsHistory.size(), 3);
    // Plays the part of the drag: the window is no longer where the peek put it, so the end of the
    // clip must not restore (700, 500).
    desktop.window.setBounds(QRectF(300, 300, 360, 400));
    scope.currentActionProvider().resetToIdle();
    QCOMPARE(desktop.window.rect, QRectF(300, 300, 360, 400));
}

void TestSpecialActions::effectsUseThePlatformsPrimaryDisplay() {
    FakeDesktop desktop;
    // The primary display has a top panel (its work area starts at y = 28) and is listed second.
    ScreenDisplay primary = makeDisplay(QStringLiteral("P"), QRectF(0, 0, 1920, 1080), QRectF(0, 28, 1920, 1052));
    primary.primary = true;
    desktop.screens.list = {makeDisplay(QStringLiteral("L"), QRectF(-1280, 0, 1280, 1024)), primary};
    desktop.window.rect = QRectF(700, 500, 360, 400);
    GiantAction giant(kFast.giantMs);
    giant.run();
    QCOMPARE(desktop.window.rect, QRectF(0, 28, 1920, 1052));
    QTRY_VERIFY(!giant.running());
    RoamAction roam(std::mt19937(7), kFast.hopMs);
    for (int i = 0; i < 8; ++i) {
        await(roam.run(QStringLiteral("runaway")));
        QVERIFY(QRectF(0, 28, 1920, 1052).contains(desktop.window.rect));
    }
}

void TestSpecialActions::roamWithoutDisplaysDoesNothing() {
    FakeDesktop desktop;
    LogCapture log;
    desktop.screens.list.clear();
    RoamAction roam(std::mt19937(1), kFast.hopMs);
    await(roam.run(QStringLiteral("runaway")));
    QVERIFY(!roam.running()); // may be triggered again at once
    desktop.screens.failing = true;
    await(roam.run(QStringLiteral("runaway")));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[RoamAction] error: display list unavailable")});
    QVERIFY(desktop.window.boundsHistory.isEmpty());
    // A failing placement is skipped silently and the effect goes on.
    log.clear();
    desktop.screens.failing = false;
    desktop.screens.list = {makeDisplay(QStringLiteral("P"), QRectF(0, 0, 1920, 1080))};
    desktop.window.failOn = QStringLiteral("setBounds");
    desktop.window.failAfter = 2;
    await(roam.run(QStringLiteral("parkour")));
    QCOMPARE(desktop.window.boundsHistory.size(), 2);
    QVERIFY(log.lines().isEmpty());
}

void TestSpecialActions::inWindowEffectsClearAfterTheFirstRun() {
    FakeDesktop desktop;
    TempPrefs prefs;
    AppScope scope(AppScopeOverrides{.repository = &prefs.repository()});
    SpecialActionController controller(std::mt19937(1), kFast);
    controller.trigger(QStringLiteral("mischief"), scope);
    QVERIFY(!scope.inWindowOverlayProvider().state()); // after the current frame
    QTRY_COMPARE(scope.inWindowOverlayProvider().state(), std::optional<QString>(QStringLiteral("mischief")));
    // Timing from the first effect: its timer is due at 150 ms and the second effect starts at
    // about 100. The second's own timer would come near 250, but the last check gives up near 220,
    // so only the first timer can make it pass.
    QTest::qWait(100);
    controller.trigger(QStringLiteral("eat_icon"), scope);
    QTRY_COMPARE(scope.inWindowOverlayProvider().state(), std::optional<QString>(QStringLiteral("eat_icon")));
    // The first run's timer clears the second run's effect too.
    QTRY_VERIFY_WITH_TIMEOUT(!scope.inWindowOverlayProvider().state(), 120);
}

void TestSpecialActions::dispatchAndDispose() {
    FakeDesktop desktop;
    LogCapture log;
    TempPrefs prefs;
    AppScope scope(AppScopeOverrides{.repository = &prefs.repository()});
    SpecialActionController controller(std::mt19937(1), kFast);
    // Neither key moves the window, but only moonwalk is unknown and logged; tilt_head is accepted
    // without a message.
    controller.trigger(QStringLiteral("tilt_head"), scope);
    controller.trigger(QStringLiteral("moonwalk"), scope);
    QTRY_COMPARE(log.lines(), QStringList{QStringLiteral("[SpecialActionController] no handler for moonwalk")});
    QVERIFY(desktop.window.boundsHistory.isEmpty());

    // Disposed before the frame was drawn: nothing runs. Disposed mid-parkour: it stops after the hop.
    controller.trigger(QStringLiteral("runaway"), scope);
    controller.dispose();
    QTest::qWait(20);
    QVERIFY(desktop.window.boundsHistory.isEmpty());
    // The 300 ms gap leaves time to dispose between the first and second hop; the 400 ms wait then
    // reaches past the moment the second would have come.
    SpecialActionController second(std::mt19937(1), {.giantMs = 100, .hopMs = 300, .inWindowMs = 100});
    second.trigger(QStringLiteral("parkour"), scope);
    QTRY_COMPARE(desktop.window.boundsHistory.size(), 1);
    second.dispose();
    QTest::qWait(400);
    QCOMPARE(desktop.window.boundsHistory.size(), 1);
}

QTEST_MAIN(TestSpecialActions)
#include "test_special_actions.moc"
