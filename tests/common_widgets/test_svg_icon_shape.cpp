// The icons' own drawing (used where Qt SVG is missing): the same pixels as Qt SVG for every
// shipped icon, path data read as SVG reads it, and files beyond the icons' subset refused.
#include "features/common_widgets/svg_icon_shape.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>
#ifdef TAMORA_HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include <cstdlib>

using namespace tamora;

// Each test hands SVG bytes to parseSvgIcon and judges the optional shape that comes back. Shipped
// icons are rasterised by drawn() and compared by alpha, small path samples are compared element
// by element with a hand-built QPainterPath, and unsupported input must give an empty optional. Qt
// Test runs a slot ending in _data before its namesake, which then runs once for each row of that
// table. The metatype declaration lets QPainterPath serve as a column there.
Q_DECLARE_METATYPE(QPainterPath)

namespace {
QByteArray wrap(const QByteArray& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">" + body + "</svg>";
}

QImage drawn(const SvgIconShape& shape, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // QImage leaves new pixels uninitialised, so without this fill the alpha counts and
    // comparisons would read garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    paintSvgIcon(painter, shape, QRectF(image.rect()));
    return image;
}
} // namespace

class TestSvgIconShape final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsEveryShippedIconAsQtSvgDoes();
    void readsPathDataAsSvgDoes_data();
    void readsPathDataAsSvgDoes();
    void refusesWhatItCannotDraw_data();
    void refusesWhatItCannotDraw();
};

void TestSvgIconShape::drawsEveryShippedIconAsQtSvgDoes() {
    const QDir icons(QStringLiteral(TAMORA_SOURCE_DIR "/assets/icons"));
    const QStringList files = icons.entryList({QStringLiteral("*.svg")});
    // entryList gives an empty list for a folder it cannot find, and the loop would then pass
    // without checking an icon.
    QVERIFY(files.size() > 40);
    for (const QString& file : files) {
        QFile in(icons.filePath(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray svg = in.readAll();
        const std::optional<SvgIconShape> shape = parseSvgIcon(svg);
        QVERIFY2(shape && !shape->paths.isEmpty(), qPrintable(file));
        const QImage ours = drawn(*shape, 48);
        int inked = 0;
        // The comparison adds 0 or 1 per pixel, so this counts pixels more than half opaque; at
        // least 21 of the 2304 must be.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) inked += qAlpha(ours.pixel(x, y)) > 128;
        QVERIFY2(inked > 20, qPrintable(file)); // something recognisable is drawn
#ifdef TAMORA_HAVE_QTSVG
        QImage reference(48, 48, QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        {
            // The inner block destroys the painter, which ends the drawing before the reference
            // pixels are read.
            QSvgRenderer renderer(svg);
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                worst = std::max(worst, std::abs(qAlpha(ours.pixel(x, y)) - qAlpha(reference.pixel(x, y))));
        // The largest difference at a single pixel decides, not an average, with 2 of 255 alpha
        // levels allowed for rounding. Colour is not compared.
        QVERIFY2(worst <= 2, qPrintable(file + QStringLiteral(": alpha differs by ") + QString::number(worst)));
#endif
    }
}

void TestSvgIconShape::readsPathDataAsSvgDoes_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QPainterPath>("expected");
    QPainterPath square;
    square.moveTo(10, 10);
    square.lineTo(15, 10);
    square.lineTo(15, 15);
    square.lineTo(10, 15);
    // Closing away from the start adds a line back to (10, 10), so the expected path has five
    // elements, not four.
    square.closeSubpath();
    QTest::newRow("relative and absolute h v") << wrap("<path d=\"M10 10h5v5H10z\"/>") << square;
    // The first pair after m is the move to (1, 2); the pair 3 4 is then an offset, giving (4, 6),
    // and l-1-1 leads on to (3, 5).
    QPainterPath implicitLines;
    implicitLines.moveTo(1, 2);
    implicitLines.lineTo(4, 6);
    implicitLines.lineTo(3, 5);
    QTest::newRow("pairs after m are relative lines") << wrap("<path d=\"m1 2 3 4l-1-1\"/>") << implicitLines;
    // A second dot or a minus sign starts a new number: .5.5 is 0.5 and 0.5, and 1e1-2.5 is 10 and
    // -2.5.
    QPainterPath numbers;
    numbers.moveTo(0.5, 0.5);
    numbers.lineTo(10, -2.5);
    QTest::newRow("numbers without separators") << wrap("<path d=\"M.5.5L1e1-2.5\"/>") << numbers;
    // The t control point is the last one reflected about the current point: (2*10-5, 2*0-5) =
    // (15, -5).
    QPainterPath quads;
    quads.moveTo(0, 0);
    quads.quadTo(5, 5, 10, 0);
    quads.quadTo(15, -5, 20, 0);
    QTest::newRow("t mirrors the last control point") << wrap("<path d=\"M0 0q5 5 10 0t10 0\"/>") << quads;
    QPainterPath cubics;
    cubics.moveTo(0, 0);
    cubics.cubicTo(1, 1, 2, 2, 3, 3);
    cubics.cubicTo(4, 4, 5, 5, 6, 6);
    QTest::newRow("s mirrors the last control point") << wrap("<path d=\"M0 0C1 1 2 2 3 3S5 5 6 6\"/>") << cubics;
    // After z the current point is (10, 10) again, so l0 5 ends at (10, 15); measured from (20,
    // 10) it would end at (20, 15).
    QPainterPath afterClose;
    afterClose.moveTo(10, 10);
    afterClose.lineTo(20, 10);
    afterClose.closeSubpath();
    afterClose.lineTo(10, 15);
    QTest::newRow("after z, relative to the subpath's start")
        << wrap("<path d=\"M10 10l10 0zl0 5\"/>") << afterClose;
    QPainterPath turned;
    turned.moveTo(90, 90);
    turned.lineTo(80, 90);
    QTest::newRow("group rotated about a point")
        << wrap("<g transform=\"rotate(180 50 50)\"><path d=\"M10 10h10\"/></g>") << turned;
    // The rightmost transform reaches the point first: (5, 15) scales to (10, 30), then moves to
    // (12, 34). The other order would give (14, 38).
    QPainterPath moved;
    moved.moveTo(12, 34);
    moved.lineTo(32, 34);
    QTest::newRow("transform lists act left to right")
        << wrap("<g transform=\"translate(2 4) scale(2)\"><path d=\"M5 15h10\"/></g>") << moved;
}

void TestSvgIconShape::readsPathDataAsSvgDoes() {
    QFETCH(QByteArray, svg);
    QFETCH(QPainterPath, expected);
    const std::optional<SvgIconShape> shape = parseSvgIcon(svg);
    QVERIFY(shape);
    QCOMPARE(shape->viewBox, QRectF(0, 0, 100, 100));
    QCOMPARE(shape->paths.size(), 1);
    const QPainterPath& path = shape->paths.first();
    // A failed QCOMPARE leaves the function, so the loop cannot index past the end of the expected
    // path.
    QCOMPARE(path.elementCount(), expected.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        QCOMPARE(path.elementAt(i).type, expected.elementAt(i).type);
        // QPointF compares approximately, which absorbs the rounding left by the rotation.
        QCOMPARE(QPointF(path.elementAt(i)), QPointF(expected.elementAt(i)));
    }
}

// In the rows built with wrap() the root and viewBox are valid, so only the body can cause the
// refusal. The last two rows bring their own root: one is well-formed XML under the wrong element,
// the other never closes its path element.
void TestSvgIconShape::refusesWhatItCannotDraw_data() {
    QTest::addColumn<QByteArray>("svg");
    QTest::newRow("arc") << wrap("<path d=\"M0 0A5 5 0 0 1 10 10\"/>");
    QTest::newRow("missing coordinate") << wrap("<path d=\"M0 0L10\"/>");
    QTest::newRow("stroke") << wrap("<path d=\"M0 0L10 10\" stroke=\"red\"/>");
    QTest::newRow("other element") << wrap("<circle cx=\"5\" cy=\"5\" r=\"5\"/>");
    QTest::newRow("skew") << wrap("<g transform=\"skewX(30)\"><path d=\"M0 0h1\"/></g>");
    QTest::newRow("not svg") << QByteArray("<html><path d=\"M0 0h1\"/></html>");
    QTest::newRow("not xml") << QByteArray("<svg viewBox=\"0 0 1 1\"><path d=\"M0 0h1\"></svg>");
}

void TestSvgIconShape::refusesWhatItCannotDraw() {
    QFETCH(QByteArray, svg);
    QVERIFY(!parseSvgIcon(svg));
}

QTEST_MAIN(TestSvgIconShape)
#include "test_svg_icon_shape.moc"
