// Idle detection on a fake clock, the idle walk against fake window and screen services, taunts.
#include "core/idle/idle_detector.h"
#include "core/idle/idle_walk_controller.h"
#include "core/idle/taunt_library.h"
#include "core/window/window_controller.h"
#include "support/fake_clock.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tamora;
using tamora::test::FakeClock;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;
using tamora::test::makeDisplay;

Q_DECLARE_METATYPE(tamora::IdleEvent)

namespace {
constexpr qint64 kStart = 1'760'000'000'000;

QList<IdleEvent> events(const QSignalSpy& spy) {
    QList<IdleEvent> out;
    for (const QList<QVariant>& args : spy) out.append(args.at(0).value<IdleEvent>());
    return out;
}

// Records the walk hooks; walks are allowed unless told otherwise.
struct WalkProbe {
    bool allowed = true;
    int scale = 100;
    QList<IdleWalkDirection> starts;
    int ends = 0;
    IdleWalkController::Hooks hooks() {
        return {[this] { return allowed; }, [this] { return scale; },
                [this](IdleWalkDirection d) { starts.append(d); }, [this] { ++ends; }};
    }
};

constexpr IdleWalkTimings kFast{.walkIntervalMs = 5, .stepMs = 1};
} // namespace

class TestIdle final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<IdleEvent>(); }
    void sleepAndTauntTimings();
    void interactionResetsAndWakes();
    void tauntLibrary();
    void walksToTheEdgeOfItsDisplayAndTurns();
    void walkAtTheEdgeJumpsAndFinishes();
    void walkWaitsWhileNotAllowedOrWithoutDisplays();
    void failingMoveEndsTheWalkAndRetries();
    void interactionAndDisposeCancelTheWalk();
    void walkLeavesAnEnlargedWindowAloneAndKeepsTheCurrentSize();
};

void TestIdle::sleepAndTauntTimings() {
    FakeClock clock(kStart);
    LogCapture log;
    IdleDetector detector(std::mt19937(7));
    QSignalSpy spy(&detector, &IdleDetector::idleEvent);
    detector.start();
    QCOMPARE(detector.currentTaunt(), bootTaunt());
    clock.advance(179'999);
    detector.tick();
    clock.advance(9'000); // the tick after 180 s comes at 188 s
    detector.tick();
    detector.tick(); // at most one sleep per idle period
    QTRY_COMPARE(events(spy), QList<IdleEvent>{IdleEvent::sleep});
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[IdleDetector] sleep event after 188s idle")});
    clock.set(kStart + 600'000);
    detector.tick();
    QTRY_COMPARE(events(spy), (QList<IdleEvent>{IdleEvent::sleep, IdleEvent::taunt}));
    QVERIFY(randomTaunts().contains(detector.currentTaunt()));
    QCOMPARE(log.lines().last(), u"[IdleDetector] taunt event: " + detector.currentTaunt());
    detector.dispose();
    detector.recordInteraction(); // closed: nothing more arrives
    QTest::qWait(10);
    QCOMPARE(spy.size(), 2);
}

void TestIdle::interactionResetsAndWakes() {
    FakeClock clock(kStart);
    IdleDetector detector(std::mt19937(1));
    QSignalSpy spy(&detector, &IdleDetector::idleEvent);
    detector.start();
    clock.advance(179'000);
    detector.recordInteraction(); // nothing was sent: no wake-up either
    clock.advance(179'000);
    detector.tick();
    QTest::qWait(10);
    QVERIFY(spy.isEmpty());
    clock.advance(1'000);
    detector.tick();
    detector.recordInteraction();
    detector.recordInteraction();
    QTRY_COMPARE(events(spy), (QList<IdleEvent>{IdleEvent::sleep, IdleEvent::wakeUp}));
}

void TestIdle::tauntLibrary() {
    QCOMPARE(randomTaunts().size(), 35);
    QCOMPARE(randomTaunts().first(), bootTaunt());
    QCOMPARE(randomTaunts().at(4), QStringLiteral("世界万般好，不及你一半好!"));
    QCOMPARE(randomTaunts().at(13), QStringLiteral("你好久都没理我了……"));
    std::mt19937 random(3);
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(randomTaunt(random));
    QCOMPARE(seen.size(), 35); // every line can come up
}

void TestIdle::walksToTheEdgeOfItsDisplayAndTurns() {
    FakeDesktop desktop;
    // Two displays side by side; the sprite's centre is on the right one.
    desktop.screens.list = {makeDisplay(QStringLiteral("L"), QRectF(0, 0, 1920, 1080)),
                            makeDisplay(QStringLiteral("R"), QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1000))};
    desktop.window.rect = QRectF(1920 + 40, 600, 360, 400); // sprite centre x = 1920 + 40 + 180
    WalkProbe probe;
    IdleWalkController walk(probe.hooks(), {.walkIntervalMs = 300, .stepMs = 1});
    walk.start();
    QTRY_COMPARE(probe.ends, 1);
    QCOMPARE(probe.starts, QList<IdleWalkDirection>{IdleWalkDirection::left});
    // The window (wider than the sprite) stops at the right display's left edge: it stays on
    // that display, and its feet stand on the bottom of the work area (1000).
    QCOMPARE(desktop.window.rect, QRectF(1920, 600, 360, 400));
    QCOMPARE(desktop.window.boundsHistory.size(), 13); // 40 px at 3.168 px per step, the last one shorter
    QVERIFY(qAbs(desktop.window.boundsHistory.at(1).left() - desktop.window.boundsHistory.at(0).left() + 3.168) < 1e-9);
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::left), std::optional<PrefValue>(1920.0)); // saved
    QCOMPARE(walk.direction(), IdleWalkDirection::right);
    QTRY_COMPARE(probe.ends, 2); // and back to the right edge of that display
    QCOMPARE(probe.starts.last(), IdleWalkDirection::right);
    QCOMPARE(desktop.window.rect.right(), 3200.0);
    walk.dispose();
}

void TestIdle::walkAtTheEdgeJumpsAndFinishes() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(-200, 600, 360, 400); // already beyond the left edge, in mid-air
    WalkProbe probe;
    IdleWalkController walk(probe.hooks(), {.walkIntervalMs = 5, .stepMs = 60'000});
    walk.start();
    QTRY_COMPARE(probe.ends, 1);
    // Onto the display, standing on the bottom of its work area (1040).
    QCOMPARE(desktop.window.boundsHistory, QList<QRectF>{QRectF(0, 640, 360, 400)});
    QCOMPARE(walk.direction(), IdleWalkDirection::right);
    QVERIFY(desktop.prefs.store().get(WindowPrefKeys::left));
    walk.dispose();
}

void TestIdle::walkWaitsWhileNotAllowedOrWithoutDisplays() {
    FakeDesktop desktop;
    WalkProbe probe;
    probe.allowed = false;
    IdleWalkController walk(probe.hooks(), kFast);
    walk.start();
    QTest::qWait(50);
    QVERIFY(probe.starts.isEmpty());
    QVERIFY(walk.waiting()); // asks again later
    probe.allowed = true;
    desktop.screens.list.clear();
    QTest::qWait(50);
    QVERIFY(probe.starts.isEmpty());
    QVERIFY(walk.waiting());
    walk.dispose();
}

void TestIdle::failingMoveEndsTheWalkAndRetries() {
    FakeDesktop desktop;
    LogCapture log;
    desktop.window.failOn = QStringLiteral("setBounds");
    desktop.window.failAfter = 3;
    WalkProbe probe;
    IdleWalkController walk(probe.hooks(), {.walkIntervalMs = 200, .stepMs = 1});
    walk.start();
    QTRY_COMPARE(probe.ends, 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[IdleWalkController] move error: setBounds failed")).size(), 1);
    QVERIFY(!walk.walking());
    QVERIFY(qAbs(desktop.window.rect.left() - (100 - 3 * 3.168)) < 1e-9); // stopped at its last good step
    QCOMPARE(walk.direction(), IdleWalkDirection::left); // an abandoned walk does not turn round
    QTRY_VERIFY(probe.starts.size() >= 2); // tried again after the interval

    // The display list failing is a start error: logged, retried, the window left alone.
    walk.dispose();
    log.clear();
    desktop.window.failOn.clear();
    desktop.screens.failing = true;
    WalkProbe probe2;
    IdleWalkController walk2(probe2.hooks(), kFast);
    walk2.start();
    QTRY_VERIFY(log.linesStartingWith(QStringLiteral("[IdleWalkController] start error: ")).size() >= 2);
    QVERIFY(probe2.starts.isEmpty());
    walk2.dispose();
}

void TestIdle::interactionAndDisposeCancelTheWalk() {
    FakeDesktop desktop;
    WalkProbe probe;
    IdleWalkController walk(probe.hooks(), {.walkIntervalMs = 5, .stepMs = 20});
    walk.start();
    QTRY_VERIFY(walk.walking());
    const int generation = walk.generation();
    walk.start(); // an interaction: the walk ends with its callback and the wait starts over
    QCOMPARE(probe.ends, 1);
    QVERIFY(walk.generation() > generation);
    QVERIFY(walk.waiting());
    QTRY_VERIFY(walk.walking());
    const int moves = desktop.window.boundsHistory.size();
    walk.dispose(); // stops where it is, no callback
    QTest::qWait(60);
    QCOMPARE(probe.ends, 1);
    QCOMPARE(desktop.window.boundsHistory.size(), moves);
    QVERIFY(!walk.walking());
}

void TestIdle::walkLeavesAnEnlargedWindowAloneAndKeepsTheCurrentSize() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(800, 600, 360, 400);
    WalkProbe probe;
    IdleWalkController walk(probe.hooks(), {.walkIntervalMs = 5, .stepMs = 20});

    // Enlarged (the menu, a giant pet): no walk starts, the window is neither moved nor saved.
    QVERIFY(desktop.controller.beginTemporaryPetBounds(QSizeF(1920, 1040)));
    const QRectF enlarged = desktop.window.rect;
    desktop.window.boundsHistory.clear();
    walk.start();
    QTest::qWait(80);
    QVERIFY(probe.starts.isEmpty());
    QVERIFY(walk.waiting());
    QCOMPARE(desktop.window.rect, enlarged);
    QVERIFY(!desktop.prefs.store().get(WindowPrefKeys::left));
    desktop.controller.endTemporaryPetBounds();
    QCOMPARE(desktop.window.rect, QRectF(800, 600, 360, 400));

    // Walking again; the window grows under it (the tray's size slider): steps keep the new size,
    // its feet on the bottom of the work area (1040).
    QTRY_VERIFY(walk.walking());
    desktop.window.setBounds(QRectF(desktop.window.rect.left() - 45, 300, 450, 700));
    QTRY_VERIFY(desktop.window.boundsHistory.size() >= 4);
    QCOMPARE(desktop.window.rect.size(), QSizeF(450, 700));
    QCOMPARE(desktop.window.rect.bottom(), 1040.0);

    // Enlarged mid-walk: the walk ends there without another step and without saving.
    const int ends = probe.ends;
    desktop.prefs.store().set(WindowPrefKeys::left, 1.0);
    QVERIFY(desktop.controller.beginTemporaryPetBounds(QSizeF(1920, 1040)));
    const QRectF giant = desktop.window.rect;
    QTRY_COMPARE(probe.ends, ends + 1);
    QVERIFY(!walk.walking());
    QTest::qWait(60);
    QCOMPARE(desktop.window.rect, giant);
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::left), std::optional<PrefValue>(1.0));
    walk.dispose();
    desktop.controller.endTemporaryPetBounds();
}

QTEST_MAIN(TestIdle)
#include "test_idle.moc"
