// Alpha masks, hit testing with hysteresis and the click-through poll against fake services.
#include "core/window/alpha_mask.h"
#include "core/window/click_through_controller.h"
#include "core/window/pet_alpha_hit_test_controller.h"
#include "core/window/window_controller.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

#include <QtTest>

#include "base/await_blocking.h"

#include <qcoro/qcorotask.h>

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;

namespace {
// A w x h mask whose solid pixels are the rectangle `solid`.
AlphaMask maskWith(int w, int h, const QRect& solid, std::uint8_t alpha = 255) {
    // Bytes are stored row by row, pixel (x, y) at y * w + x. QRect's right() and bottom() name
    // the last pixel inside, hence the <= in both loops: QRect(10, 10, 10, 10) fills 10 to 19. The
    // rectangle must lie within the mask, as the index is not checked.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h), 0);
    for (int y = solid.top(); y <= solid.bottom(); ++y)
        for (int x = solid.left(); x <= solid.right(); ++x) bytes[static_cast<std::size_t>(y * w + x)] = alpha;
    return AlphaMask::fromAlphaBytes(w, h, bytes);
}

// Runs the task to its end before returning and lets its exception through, which
// failuresAreLogged relies on.
void await(QCoro::Task<>&& task) {
    awaitBlocking(std::move(task));
}
} // namespace

// The first slots check masks and hit tests as plain calculations; the later ones run the
// controller against a FakeDesktop. Its ignoreHistory lists every value sent to the window, true
// meaning that clicks pass through, so its length shows whether a native call was made at all.
class TestClickThrough final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void masksFromACapture();
    void petHitTestBeforeAndAfterCapture();
    void hitTestHysteresis_data();
    void hitTestHysteresis();
    void rectRegions();
    void decisionText();
    void pollFollowsTheCursor();
    void forcingAndStopping();
    void failuresAreLogged();
};

void TestClickThrough::masksFromACapture() {
    QImage capture(4, 2, QImage::Format_ARGB32);
    capture.fill(Qt::transparent);
    capture.setPixelColor(0, 0, QColor(0, 0, 0, 23));
    capture.setPixelColor(1, 0, QColor(0, 0, 0, 24));
    capture.setPixelColor(3, 1, QColor(255, 0, 0, 255));
    const CapturedPetMasks masks = masksFromCapture(capture);
    // The pet mask keeps the raw alpha values, with pixel (3, 1) at index 1 * 4 + 3 = 7. Only the
    // click mask applies the threshold.
    QCOMPARE(masks.petMask.alpha, (std::vector<std::uint8_t>{23, 24, 0, 0, 0, 0, 0, 255}));
    QVERIFY(!masks.clickMask.isOpaqueAt(0, 0)); // 23 is the fringe, 24 is the pet
    QVERIFY(masks.clickMask.isOpaqueAt(1, 0));
    QVERIFY(masks.clickMask.isOpaqueAt(3, 1));
    // Columns outside the picture must count as transparent and not be turned into an index of a
    // neighbouring row.
    QVERIFY(!masks.clickMask.isOpaqueAt(4, 1));
    QVERIFY(!masks.clickMask.isOpaqueAt(-1, 0));
    // Padded rows (a stride wider than the pixels) are read row by row.
    const std::uint8_t padded[] = {0, 0, 0, 200, 9, 9, 9, 9, 0, 0, 0, 5, 9, 9, 9, 9};
    // One pixel takes 4 bytes but a row takes 8, so the second row's alpha is byte 11, which is 5,
    // and the 9s are padding.
    const AlphaMask fromRgba = AlphaMask::fromRgba(1, 2, padded, 8);
    QVERIFY(fromRgba.isOpaqueAt(0, 0));
    QVERIFY(!fromRgba.isOpaqueAt(0, 1));
    QCOMPARE(AlphaMask::fromAlphaBytes(3, 3, std::vector<std::uint8_t>(2)).width(), 0); // too short: empty
}

void TestClickThrough::petHitTestBeforeAndAfterCapture() {
    PetAlphaHitTestController hits;
    QVERIFY(hits.accepts(QPointF(1, 1), QSizeF(150, 150))); // before the first capture
    // Over a 150 x 150 sprite each cell covers 75 x 75: top left 0, top right 255, bottom left 24,
    // bottom right 23. The point (100, 10) falls in column 1, row 0 and is accepted; (100, 100)
    // meets 23, just below the threshold.
    hits.setMask(PetAlphaMask{2, 2, {0, 255, 24, 23}});
    QVERIFY(hits.accepts(QPointF(100, 10), QSizeF(150, 150)));
    QVERIFY(!hits.accepts(QPointF(10, 10), QSizeF(150, 150)));
    QVERIFY(hits.accepts(QPointF(10, 100), QSizeF(150, 150)));
    QVERIFY(!hits.accepts(QPointF(100, 100), QSizeF(150, 150)));
    QVERIFY(hits.accepts(QPointF(1e12, -5), QSizeF(150, 150))); // clamped to the top-right cell
    // NaN has no nearest cell to clamp to, so it is refused.
    QVERIFY(!hits.accepts(QPointF(qQNaN(), 5), QSizeF(150, 150)));
    // A sprite without width gives no scale from points to cells, so nothing is accepted.
    QVERIFY(!hits.accepts(QPointF(100, 10), QSizeF(0, 150)));
}

void TestClickThrough::hitTestHysteresis_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("wasInteractive");
    QTest::addColumn<bool>("interactive");
    // The pet is the square 10..19 of a 30 x 30 mask; radius 0 entering, 2 leaving.
    QTest::newRow("on the pet, entering") << QPointF(10.9, 15) << false << true;
    // 9.5 lies in pixel column 9, one left of the pet. This row and the next differ only in the
    // earlier state, which alone decides the result.
    QTest::newRow("one px outside, entering") << QPointF(9.5, 15) << false << false;
    QTest::newRow("one px outside, leaving") << QPointF(9.5, 15) << true << true;
    // The distance to the pet's corner pixel is the square root of 2, about 1.41, so it is inside
    // the radius of 2.
    QTest::newRow("diagonal neighbour, leaving") << QPointF(9, 9) << true << true;
    QTest::newRow("two px outside, leaving (strictly inside the radius only)") << QPointF(8, 15) << true << false;
    QTest::newRow("outside the mask") << QPointF(-400, 15) << true << false;
    // Coordinates far beyond the range of an int must end as an ordinary miss.
    QTest::newRow("far away") << QPointF(-3e12, 1e300) << true << false;
}

void TestClickThrough::hitTestHysteresis() {
    QFETCH(QPointF, point);
    QFETCH(bool, wasInteractive);
    QFETCH(bool, interactive);
    const AlphaMask mask = maskWith(30, 30, QRect(10, 10, 10, 10));
    const ClickThroughDecision d = hitTest(point, mask, HysteresisState{wasInteractive}, 0, 0, 2);
    QCOMPARE(d.interactive, interactive);
    // The next state repeats the decision, and feeding it into the following call is what makes
    // leaving harder than entering.
    QCOMPARE(d.next, HysteresisState{interactive});
}

void TestClickThrough::rectRegions() {
    // The null rectangle in front must neither match nor stop the search before the real one.
    const std::vector<QRectF> bubble{QRectF(), QRectF(50, 20, 100, 40)};
    QVERIFY(hitTestRectRegions(QPointF(50, 20), bubble, {false}).interactive); // edges included
    QVERIFY(hitTestRectRegions(QPointF(150, 60), bubble, {false}).interactive);
    QVERIFY(!hitTestRectRegions(QPointF(151, 60), bubble, {false}).interactive);
    // Once interactive, the rectangle grows by 2 on each side with its edges included: right edge
    // 150 to 152, bottom 60 to 62. So (152, 62) still hits and 152.5 does not.
    QVERIFY(hitTestRectRegions(QPointF(152, 62), bubble, {true}).interactive);
    QVERIFY(!hitTestRectRegions(QPointF(152.5, 40), bubble, {true}).interactive);

    ClickThroughController controller;
    // Regions with zero or negative width are dropped when set, leaving one of the three.
    controller.setExtraHitRegions({QRectF(0, 0, 0, 10), QRectF(5, 5, -1, 3), QRectF(1, 1, 2, 2)});
    QCOMPARE(controller.extraHitRegions(), std::vector<QRectF>{QRectF(1, 1, 2, 2)});
}

void TestClickThrough::decisionText() {
    // The two flags differ on purpose, so a text that printed one of them twice would fail.
    QCOMPARE((ClickThroughDecision{true, {false}}).toString(),
             QStringLiteral("ClickThroughDecision(interactive: true, next: HysteresisState(interactive: false))"));
}

void TestClickThrough::pollFollowsTheCursor() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(1000, 500, 360, 400);
    ClickThroughController controller;
    controller.spriteRect = WindowController::spriteRectForScale(100); // (105, 250) 150 x 150
    // A 75 x 75 capture: one mask pixel is two window pixels. The pet is mask 20..39.
    await(controller.start(maskWith(75, 75, QRect(20, 20, 20, 20))));
    QVERIFY(controller.polling());
    QCOMPARE(desktop.window.ignoreHistory, QList<bool>{true}); // pass-through until the pet is reached

    // Ticks are called by hand, so each cursor position gets its decision without waiting for the
    // timer.
    const auto cursorAt = [&](double x, double y) {
        desktop.screens.cursor = QPointF(1000 + 105 + x, 500 + 250 + y); // sprite-relative window pixels
        controller.pollTick();
    };
    cursorAt(10, 10);
    QCOMPARE(desktop.window.ignoreHistory.size(), 1); // unchanged decision: no native call
    // 41 / 2 = 20.5 and 50 / 2 = 25, so this is mask pixel (20, 25), the pet's first column.
    cursorAt(41, 50);
    QCOMPARE(desktop.window.ignoreHistory, (QList<bool>{true, false}));
    // The 2 px exit radius is 1 mask px here, and a neighbour at distance 1 is not strictly inside.
    cursorAt(38, 50);
    QCOMPARE(desktop.window.ignoreHistory, (QList<bool>{true, false, true}));
    // The speech bubble keeps the window interactive over its whole rectangle.
    controller.setExtraHitRegions({QRectF(100, 20, 160, 60)});
    // In window pixels this is (250, 30), well above the sprite, which starts at y 250, so only
    // the bubble can make it a hit.
    desktop.screens.cursor = QPointF(1000 + 250, 500 + 30);
    controller.pollTick();
    QCOMPARE(desktop.window.ignoreHistory.last(), false);
    desktop.screens.cursor = QPointF(1000 + 262, 500 + 30); // 2 px beyond its border, once interactive
    controller.pollTick();
    QCOMPARE(desktop.window.ignoreHistory.size(), 4);
}

void TestClickThrough::forcingAndStopping() {
    FakeDesktop desktop;
    ClickThroughController controller;
    // Forcing before the start already sends a value, and starting sends another, which makes the
    // two entries below.
    await(controller.setForceInteractive(true));
    await(controller.start(maskWith(10, 10, QRect(0, 0, 1, 1))));
    QCOMPARE(desktop.window.ignoreHistory, (QList<bool>{false, false})); // forced: takes the mouse at once
    QVERIFY(controller.state().interactive);
    desktop.screens.cursor = QPointF(-1000, -1000);
    controller.pollTick(); // forced windows are not polled
    QCOMPARE(desktop.window.ignoreHistory.size(), 2);
    await(controller.setForceInteractive(true)); // re-assert sends again
    QCOMPARE(desktop.window.ignoreHistory.size(), 3);
    await(controller.setForceInteractive(false));
    // Releasing the force returns the window to pass-through without a tick.
    QCOMPARE(desktop.window.ignoreHistory.last(), true);
    await(controller.stop());
    QCOMPARE(desktop.window.ignoreHistory.last(), false); // stopped: takes the mouse
    QVERIFY(!controller.polling());
    QVERIFY(!controller.started());
}

void TestClickThrough::failuresAreLogged() {
    FakeDesktop desktop;
    LogCapture log;
    ClickThroughController controller;
    desktop.window.failOn = QStringLiteral("setIgnoreMouseEvents");
    // A failing start reaches the caller and leaves the controller stopped, while the same failure
    // in setForceInteractive or a tick is only logged.
    QVERIFY_THROWS_EXCEPTION(PlatformException, await(controller.start(maskWith(4, 4, QRect(0, 0, 1, 1)))));
    QVERIFY(!controller.started());
    QVERIFY(!controller.polling());
    await(controller.setForceInteractive(true));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[ClickThroughController] setForceInteractive error: ")).size(), 1);

    desktop.window.failOn.clear();
    // The force has to be lifted first: a forced window is not polled, so the tick below would
    // never ask for the bounds.
    await(controller.setForceInteractive(false));
    await(controller.start(maskWith(4, 4, QRect(0, 0, 1, 1))));
    // Set only after the start has succeeded, so the failure belongs to the tick.
    desktop.window.failOn = QStringLiteral("bounds");
    controller.pollTick();
    QCOMPARE(log.linesStartingWith(QStringLiteral("[ClickThroughController] poll error: bounds failed")).size(), 1);
}

QTEST_MAIN(TestClickThrough)
#include "test_click_through.moc"
