// Click-through where the window system does the hit test: the region handed to the window's
// input shape (the pet's opaque pixels grown by the hit radius, the extra rectangles) and the
// controller keeping it current without polling the cursor.
#include "base/await_blocking.h"
#include "core/window/click_through_controller.h"
#include "core/window/click_through_region.h"
#include "platform/desktop_platform.h"
#include "platform/window_input_shape.h"
#include "support/fake_desktop.h"

#include <QtTest>

#include <cmath>
#include <optional>

using namespace tamora;
using tamora::test::FakeDesktop;

namespace {
AlphaMask maskWith(int w, int h, const QRect& solid) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h), 0);
    for (int y = solid.top(); y <= solid.bottom(); ++y)
        for (int x = solid.left(); x <= solid.right(); ++x) bytes[static_cast<std::size_t>(y * w + x)] = 255;
    return AlphaMask::fromAlphaBytes(w, h, bytes);
}

// Records what the controller asks of the window's input shape.
class RecordingInputShape final : public WindowInputShape {
public:
    void setInputRegion(const QRegion& r) override {
        region = r;
        ++calls;
    }
    void clearInputRegion() override {
        region.reset();
        ++calls;
    }
    std::optional<QRegion> region; // absent: the whole window
    int calls = 0;
};
} // namespace

class TestClickThroughRegion final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void regionOfTheMask_data();
    void regionOfTheMask();
    void regionAgreesWithTheHitTest();
    void controllerKeepsTheShapeCurrent();
};

void TestClickThroughRegion::regionOfTheMask_data() {
    QTest::addColumn<double>("radius");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    // A 10 x 10 mask with the pixels 4..5 opaque, laid on a 100 x 100 sprite at (50, 20):
    // each mask pixel is 10 x 10 window pixels.
    QTest::newRow("opaque pixel") << 0.0 << QPoint(95, 65) << true;
    QTest::newRow("next pixel, radius 0") << 0.0 << QPoint(115, 65) << false;
    QTest::newRow("next pixel, radius 2") << 2.0 << QPoint(115, 65) << true;
    QTest::newRow("diagonal neighbour, radius 2") << 2.0 << QPoint(115, 85) << true;
    QTest::newRow("two pixels away, radius 2") << 2.0 << QPoint(125, 65) << false;
    QTest::newRow("two pixels away, radius 2.5") << 2.5 << QPoint(125, 65) << true;
    QTest::newRow("transparent corner") << 2.0 << QPoint(52, 22) << false;
    QTest::newRow("outside the sprite") << 2.0 << QPoint(10, 10) << false;
    QTest::newRow("inside the bubble, grown by 2") << 0.0 << QPoint(301, 10) << true;
    QTest::newRow("beyond the bubble's slack") << 0.0 << QPoint(304, 10) << false;
}

void TestClickThroughRegion::regionOfTheMask() {
    QFETCH(double, radius);
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    const AlphaMask mask = maskWith(10, 10, QRect(4, 4, 2, 2));
    const std::vector<QRectF> bubble{QRectF(200, 0, 100, 30), QRectF(0, 0, 0, 50)};
    const QRegion region = clickThroughRegion(mask, QRectF(50, 20, 100, 100), radius, bubble, 2);
    QCOMPARE(region.contains(point), inside);
}

void TestClickThroughRegion::regionAgreesWithTheHitTest() {
    // An irregular pet (a ring with a notch and a stray pixel): the shape takes exactly the
    // pixels the cursor poll would take once interactive, for several radii.
    const int w = 40, h = 30;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w * h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - 20.0, y - 15.0);
            if (d > 6 && d < 12 && !(x > 25 && y > 12 && y < 18)) bytes[static_cast<std::size_t>(y * w + x)] = 255;
        }
    }
    bytes[static_cast<std::size_t>(2 * w + 37)] = 255;
    const AlphaMask mask = AlphaMask::fromAlphaBytes(w, h, bytes);
    for (double radius : {0.0, 1.0, 2.0, 3.5}) {
        const QRegion region = clickThroughRegion(mask, QRectF(100, 50, w, h), radius, {}, 0);
        for (int y = -5; y < h + 5; ++y) {
            for (int x = -5; x < w + 5; ++x) {
                const bool poll = hitTest(QPointF(x + 0.5, y + 0.5), mask, HysteresisState{true}, radius, 0, 0).interactive;
                QVERIFY2(region.contains(QPoint(100 + x, 50 + y)) == poll,
                         qPrintable(QStringLiteral("radius %1 at %2,%3").arg(radius).arg(x).arg(y)));
            }
        }
    }
}

void TestClickThroughRegion::controllerKeepsTheShapeCurrent() {
    FakeDesktop desktop;
    RecordingInputShape shape;
    desktopPlatform().inputShape = &shape;
    ClickThroughController controller;
    controller.spriteRect = QRectF(0, 0, 10, 10);
    QVERIFY(ClickThroughController::usesInputShape());

    awaitBlocking(controller.start(maskWith(10, 10, QRect(2, 2, 2, 2))));
    QVERIFY(!controller.polling());
    QVERIFY(shape.region && shape.region->contains(QPoint(2, 2)) && !shape.region->contains(QPoint(8, 8)));
    // The window's own pass-through flag is never set: it would replace the shape.
    QVERIFY(!desktop.window.ignoreHistory.contains(true));

    // A new capture and the bubble move the shape along.
    controller.setMask(maskWith(10, 10, QRect(7, 7, 2, 2)));
    QVERIFY(shape.region->contains(QPoint(8, 8)) && !shape.region->contains(QPoint(2, 2)));
    // The same capture again (a pet standing still) rebuilds nothing.
    const int calls = shape.calls;
    controller.setMask(maskWith(10, 10, QRect(7, 7, 2, 2)));
    QCOMPARE(shape.calls, calls);
    controller.setExtraHitRegions({QRectF(20, 0, 10, 10)});
    QVERIFY(shape.region->contains(QPoint(25, 5)));

    // Forced (panel, menu, drag): the whole window; released: the pet's shape again.
    awaitBlocking(controller.setForceInteractive(true));
    QVERIFY(!shape.region);
    controller.setMask(maskWith(10, 10, QRect(0, 0, 1, 1)));
    QVERIFY(!shape.region); // still forced
    awaitBlocking(controller.setForceInteractive(false));
    QVERIFY(shape.region && shape.region->contains(QPoint(0, 0)) && !shape.region->contains(QPoint(8, 8)));

    // Stopped: the whole window takes the mouse.
    awaitBlocking(controller.stop());
    QVERIFY(!shape.region);
    QVERIFY(!controller.polling());
    QVERIFY(!desktop.window.ignoreHistory.contains(true));
    desktopPlatform().inputShape = nullptr;
}

QTEST_MAIN(TestClickThroughRegion)
#include "test_click_through_region.moc"
