// The green-screen key of video clips: the keyer's colours, the colour-matrix fallback, the
// re-key rate and the surface's aspect ratio.
#include "media/chroma_key.h"
#include "media/widgets/green_screen_key.h"
#include "media/widgets/keyed_clip_view.h"

#include <QtTest>

using namespace tamora;

namespace {
// The colour is uniform, so a test may sample any pixel of the result. At full opacity,
// premultiplied storage keeps the channel values exact.
QImage solid(QColor color, int side = 4) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}
} // namespace

// Qt Test runs each private slot as a test, apart from reserved names such as cleanup and the
// _data slots, which fill the rows for the slot of the same name.
class TestGreenScreenKey final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and data row, even when a check failed and returned early, so
    // a test that switched the shared keyer off can't push the later ones onto the fallback.
    void cleanup() { ChromaKeyer::setSharedAvailableForTesting(true); }

    void keyerColours_data();
    void keyerColours();
    void softEdgeBetweenScreenAndPet();
    void fallbackColourMatrix_data();
    void fallbackColourMatrix();
    void missingKeyerUsesColourMatrix();
    void invalidParametersMakeNoKeyer();
    void rekeysAtMostEvery33Ms();
    void aspectRatio_data();
    void aspectRatio();
    void convertsYuvVideoPictures();
};

// The alpha limits are inclusive. A maximum of 255 also makes keyerColours() compare the colour
// itself.
void TestGreenScreenKey::keyerColours_data() {
    QTest::addColumn<QColor>("input");
    QTest::addColumn<int>("minAlpha");
    QTest::addColumn<int>("maxAlpha");
    QTest::newRow("pure green") << QColor(0, 255, 0) << 0 << 0;
    QTest::newRow("studio green") << QColor(0, 177, 64) << 0 << 0;
    QTest::newRow("shadowed screen") << QColor(20, 90, 30) << 0 << 0;
    QTest::newRow("skin") << QColor(232, 190, 160) << 255 << 255;
    QTest::newRow("grey") << QColor(128, 128, 128) << 255 << 255;
    QTest::newRow("white") << QColor(255, 255, 255) << 255 << 255;
    QTest::newRow("black") << QColor(0, 0, 0) << 255 << 255;
    QTest::newRow("orange fur") << QColor(230, 140, 60) << 255 << 255;
    QTest::newRow("pink nose") << QColor(255, 111, 145) << 255 << 255;
    // Green leads red by only 4 here, which must not cost any opacity. The colour matrix would
    // take some off such a colour.
    QTest::newRow("faint green cast kept") << QColor(120, 124, 118) << 255 << 255;
}

void TestGreenScreenKey::keyerColours() {
    QFETCH(QColor, input);
    QFETCH(int, minAlpha);
    QFETCH(int, maxAlpha);
    const QImage keyed = keyFrame(solid(input), ChromaKeyer::shared());
    const QRgb pixel = keyed.pixel(1, 1);
    QVERIFY2(qAlpha(pixel) >= minAlpha && qAlpha(pixel) <= maxAlpha, qPrintable(QString::number(qAlpha(pixel))));
    // A fully transparent premultiplied pixel no longer holds its colour, so only the opaque rows
    // can be compared with the input.
    if (maxAlpha == 255) {
        // Opaque pixels pass through unchanged.
        QCOMPARE(QColor::fromRgba(pixel), input);
    }
}

void TestGreenScreenKey::softEdgeBetweenScreenAndPet() {
    // A row blending from the green screen into fur: opacity rises steadily, with at least a few
    // partly transparent pixels between, and the fringe loses its green cast.
    const QColor screen(0, 220, 40);
    const QColor fur(200, 150, 110);
    QImage row(11, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x <= 10; ++x) {
        const double t = x / 10.0;
        // Plain linear mixing: at x = 5, t is 0.5 and the pixel is (100, 185, 75), still clearly
        // green.
        row.setPixelColor(x, 0,
                          QColor::fromRgbF(float(screen.redF() * (1 - t) + fur.redF() * t),
                                           float(screen.greenF() * (1 - t) + fur.greenF() * t),
                                           float(screen.blueF() * (1 - t) + fur.blueF() * t)));
    }
    const QImage keyed = keyFrame(row, ChromaKeyer::shared());
    QCOMPARE(qAlpha(keyed.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(keyed.pixel(10, 0)), 255);
    int partial = 0;
    for (int x = 1; x <= 10; ++x) {
        // Equal neighbours are allowed, so runs of fully clear or fully opaque pixels at either
        // end pass.
        QVERIFY(qAlpha(keyed.pixel(x, 0)) >= qAlpha(keyed.pixel(x - 1, 0)));
        const QColor c = QColor::fromRgba(keyed.pixel(x, 0));
        if (c.alpha() > 0 && c.alpha() < 255) {
            ++partial;
            // pixel() returns the stored premultiplied channels, while pixelColor() divides the
            // alpha out again. The fringe has to be judged on the latter; the 2 units of slack
            // cover 8-bit rounding.
            const QColor straight = QColor::fromRgba(keyed.pixelColor(x, 0).rgba());
            QVERIFY2(straight.green() <= std::max(straight.red(), straight.blue()) + 2,
                     qPrintable(QStringLiteral("green fringe at %1").arg(x)));
        }
    }
    // A hard cut from clear to opaque would also rise steadily, so the partly transparent pixels
    // are counted too.
    QVERIFY2(partial >= 2, qPrintable(QString::number(partial)));
}

// Expected alpha is 3 x red - 6 x green + 3 x blue + 255, clamped to 0..255. Pure green gives
// -1275, hence 0; magenta gives 1785, hence 255; any grey cancels out to 255.
void TestGreenScreenKey::fallbackColourMatrix_data() {
    QTest::addColumn<QColor>("input");
    QTest::addColumn<int>("alpha");
    QTest::newRow("pure green") << QColor(0, 255, 0) << 0;
    QTest::newRow("grey keeps alpha") << QColor(128, 128, 128) << 255;
    QTest::newRow("slightly green") << QColor(100, 110, 100) << 195; // 300 - 660 + 300 + 255
    QTest::newRow("magenta clamps") << QColor(255, 0, 255) << 255;
}

void TestGreenScreenKey::fallbackColourMatrix() {
    QFETCH(QColor, input);
    QFETCH(int, alpha);
    QImage image = solid(input);
    // Keys in place and takes a count of pixels, not bytes. One flat run works because rows of
    // 32-bit pixels have no padding.
    colorMatrixKeyPixels(reinterpret_cast<std::uint32_t*>(image.bits()), std::size_t(image.width() * image.height()));
    QCOMPARE(qAlpha(image.pixel(0, 0)), alpha);
    if (alpha > 0) {
        // Colours are kept; only the opacity changes.
        const QColor straight = image.pixelColor(0, 0);
        // Storing a colour premultiplied by an alpha such as 195 and dividing it out again can
        // shift it slightly, hence the tolerance.
        QVERIFY(std::abs(straight.red() - input.red()) <= 2);
        QVERIFY(std::abs(straight.green() - input.green()) <= 2);
    }
}

void TestGreenScreenKey::missingKeyerUsesColourMatrix() {
    ChromaKeyer::setSharedAvailableForTesting(false);
    QVERIFY(ChromaKeyer::shared() == nullptr);
    GreenScreenKey key(false);
    // (120, 124, 118): the keyer keeps it whole, the colour matrix takes 30 units off.
    key.submit(solid(QColor(120, 124, 118)));
    // 360 - 744 + 354 = -30, and 255 - 30 = 225.
    QCOMPARE(qAlpha(key.keyed().pixel(0, 0)), 225);
    // The same object must pick up the keyer for its next picture, so the choice can't be fixed at
    // construction.
    ChromaKeyer::setSharedAvailableForTesting(true);
    key.submit(solid(QColor(120, 124, 118)));
    QCOMPARE(qAlpha(key.keyed().pixel(0, 0)), 255);
}

void TestGreenScreenKey::invalidParametersMakeNoKeyer() {
    // Each rejected set differs from the accepted one in a single value: here the second is zero,
    // below the first is NaN, which slips through checks written as plain "less than" comparisons.
    QVERIFY(ChromaKeyer::create({0.045F, 0.0F, 1.0F, 0.62F}) == nullptr);
    QVERIFY(ChromaKeyer::create({std::numeric_limits<float>::quiet_NaN(), 0.58F, 1.0F, 0.62F}) == nullptr);
    QVERIFY(ChromaKeyer::create(GreenScreenKey::keyParameters()) != nullptr);
    QCOMPARE(GreenScreenKey::keyParameters(), (std::array<float, 4>{0.045F, 0.58F, 1.0F, 0.62F}));
}

void TestGreenScreenKey::rekeysAtMostEvery33Ms() {
    GreenScreenKey key(true);
    QSignalSpy keyed(&key, &GreenScreenKey::keyedChanged);
    QElapsedTimer clock;
    // Started before the first submit, so the time measured can't be shorter than the gap between
    // the two keyings.
    clock.start();
    // A burst of frames: the first is keyed at once, the rest wait; only the newest is keyed.
    for (int i = 0; i < 10; ++i) key.submit(solid(QColor(i * 20, 0, 0)));
    // The loop never returns to the event loop, so no timer could have keyed a waiting frame yet.
    QCOMPARE(keyed.count(), 1);
    QTRY_COMPARE(keyed.count(), 2);
    QVERIFY(clock.elapsed() >= GreenScreenKey::kMinRekeyIntervalMs - 1);
    // The last frame has i = 9, so red is 9 x 20 = 180.
    QCOMPARE(QColor::fromRgba(key.keyed().pixel(0, 0)).red(), 180);
    // Long enough for two more intervals; a queue of the skipped frames would show up as further
    // signals.
    QTest::qWait(80);
    QCOMPARE(keyed.count(), 2);
}

void TestGreenScreenKey::aspectRatio_data() {
    QTest::addColumn<QSizeF>("video");
    QTest::addColumn<QRectF>("expected");
    const QRectF area(0, 0, 150, 150);
    QTest::newRow("square") << QSizeF(450, 450) << area;
    // Scaled by 150 / 300 to 150 x 75; the 75 left over is split into 37.5 above and below.
    QTest::newRow("wide") << QSizeF(300, 150) << QRectF(0, 37.5, 150, 75);
    QTest::newRow("tall") << QSizeF(100, 200) << QRectF(37.5, 0, 75, 150);
    // A size with a zero side has no usable ratio, so the whole square area is expected.
    QTest::newRow("0 x 0 is square") << QSizeF(0, 0) << area;
    QTest::newRow("no height is square") << QSizeF(300, 0) << area;
}

void TestGreenScreenKey::aspectRatio() {
    QFETCH(QSizeF, video);
    QFETCH(QRectF, expected);
    QCOMPARE(KeyedClipView::contentRect(QRectF(0, 0, 150, 150), video), expected);
}

void TestGreenScreenKey::convertsYuvVideoPictures() {
    // An 8 x 4 I420 picture: the left half studio green, the right half mid grey (limited range).
    const int w = 8, h = 4;
    std::vector<std::uint8_t> y(w * h), u(w / 2 * h / 2), v(w / 2 * h / 2);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) y[row * w + col] = col < 4 ? 145 : 126;
    }
    for (int row = 0; row < h / 2; ++row) {
        for (int col = 0; col < w / 2; ++col) {
            // Chroma is halved both ways, so chroma column 2 starts at picture column 4, where the
            // luma changes as well.
            u[row * w / 2 + col] = col < 2 ? 54 : 128;
            v[row * w / 2 + col] = col < 2 ? 34 : 128;
        }
    }
    // The planes point into the vectors, which must outlive both conversions.
    Yuv420Planes planes{y.data(), u.data(), v.data(), w, w / 2, 1, w, h, false};
    const QImage image = yuv420ToArgb(planes);
    QCOMPARE(image.size(), QSize(8, 4));
    const QColor green = image.pixelColor(1, 1);
    QVERIFY2(green.green() > 240 && green.red() < 10 && green.blue() < 10, qPrintable(green.name()));
    // Columns 1 and 6 keep clear of the colour change between columns 3 and 4.
    const QColor grey = image.pixelColor(6, 1);
    QVERIFY(std::abs(grey.red() - 128) <= 2 && std::abs(grey.green() - 128) <= 2 && std::abs(grey.blue() - 128) <= 2);
    // Reduced to the drawn size while converting, keeping the aspect ratio.
    const QImage small = yuv420ToArgb(planes, 4);
    // The limit applies to the longer side: 8 x 4 becomes 4 x 2.
    QCOMPARE(small.size(), QSize(4, 2));
    const QImage keyed = keyFrame(small, ChromaKeyer::shared());
    QCOMPARE(qAlpha(keyed.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(keyed.pixel(3, 1)), 255);
}

QTEST_MAIN(TestGreenScreenKey)
#include "test_green_screen_key.moc"
