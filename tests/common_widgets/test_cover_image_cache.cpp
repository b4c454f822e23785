#include "features/common_widgets/widgets/cover_image_cache.h"

#include "support/http_fixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::HttpFixture;

namespace {
// A 200 × 100 green-screen picture with an opaque red square in the middle.
QByteArray coverPng() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    QPainter(&image).fillRect(70, 20, 60, 60, QColor(220, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture opaque to its corners.
QByteArray solidPng() {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(220, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

HttpFixture::Response png(const QByteArray& body) {
    HttpFixture::Response r;
    r.body = body;
    r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "private, no-transform"}};
    return r;
}
} // namespace

class TestCoverImageCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fetchesOnceDecodesAtDrawnSizeAndKeys();
    void failuresAreRememberedPerAddress();
    void masksCutCoversApart();
    void coversPastTheLimitAreGivenUp();
};

void TestCoverImageCache::fetchesOnceDecodesAtDrawnSizeAndKeys() {
    HttpFixture http;
    http.respond("/files/a.png?expires=1&sig=x", png(coverPng()));
    http.respond("/files/a.png?expires=2&sig=y", png(coverPng()));
    QTemporaryDir disk;
    CoverImageCache cache(disk.path());
    const QString base = QStringLiteral("http://127.0.0.1:%1/files/a.png").arg(http.port());
    const QString first = base + "?expires=1&sig=x";
    QSignalSpy loaded(&cache, &CoverImageCache::loaded);

    // Two views asking before the file arrives share one fetch.
    cache.request(first, QSize(40, 40), CoverFit::crop, 2.0);
    cache.request(first, QSize(40, 40), CoverFit::crop, 2.0);
    cache.request(first, QSize(100, 50), CoverFit::fit, 1.0);
    QVERIFY(loaded.wait(5000));
    QTRY_VERIFY(cache.find(first, QSize(100, 50), CoverFit::fit, 1.0).has_value());
    QCOMPARE(cache.networkFetchCount(), 1);

    const QPixmap crop = *cache.find(first, QSize(40, 40), CoverFit::crop, 2.0);
    QCOMPARE(crop.size(), QSize(80, 80)); // drawn size × pixel ratio, centre of the wide picture
    QCOMPARE(crop.devicePixelRatio(), 2.0);
    const QImage keyed = crop.toImage();
    QCOMPARE(qAlpha(keyed.pixel(2, 2)), 0);      // green screen keyed out
    QCOMPARE(qAlpha(keyed.pixel(40, 40)), 255);  // the pet stays
    QCOMPARE(cache.find(first, QSize(100, 50), CoverFit::fit, 1.0)->size(), QSize(100, 50));

    // The same file behind a freshly signed address comes from disk, even after memory is dropped.
    cache.clearMemory();
    const QString second = base + "?expires=2&sig=y";
    cache.request(second, QSize(40, 40), CoverFit::crop, 1.0);
    QTRY_VERIFY(cache.find(second, QSize(40, 40), CoverFit::crop, 1.0).has_value());
    QCOMPARE(cache.networkFetchCount(), 1);
}

void TestCoverImageCache::failuresAreRememberedPerAddress() {
    HttpFixture http;
    HttpFixture::Response expired;
    expired.status = 403;
    expired.body = "{\"error\":\"expired\"}";
    http.respond("/files/b.png?sig=old", expired);
    http.respond("/files/c.png?sig=1", png("not a picture"));
    http.respond("/files/c.png?sig=2", png(coverPng()));
    QTemporaryDir disk;
    CoverImageCache cache(disk.path());
    QSignalSpy failed(&cache, &CoverImageCache::failed);
    const QString root = QStringLiteral("http://127.0.0.1:%1/files/").arg(http.port());

    cache.request(root + "b.png?sig=old", QSize(54, 54), CoverFit::crop, 1.0);
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.takeFirst().at(0).toString(), root + "b.png?sig=old");
    QVERIFY(cache.hasFailed(root + "b.png?sig=old"));
    cache.request(root + "b.png?sig=old", QSize(54, 54), CoverFit::crop, 1.0); // asked again on the next paint
    QTest::qWait(100);
    QCOMPARE(cache.networkFetchCount(), 1);
    QVERIFY(failed.isEmpty());

    // A body that is no picture fails and is not kept: the re-signed address fetches it afresh.
    cache.request(root + "c.png?sig=1", QSize(54, 54), CoverFit::crop, 1.0);
    QVERIFY(failed.wait(5000));
    cache.request(root + "c.png?sig=2", QSize(54, 54), CoverFit::crop, 1.0);
    QTRY_VERIFY(cache.find(root + "c.png?sig=2", QSize(54, 54), CoverFit::crop, 1.0).has_value());
    QCOMPARE(cache.networkFetchCount(), 3);

    cache.request(QStringLiteral("  "), QSize(54, 54), CoverFit::crop, 1.0); // no address: nothing to do
    QCOMPARE(cache.networkFetchCount(), 3);
}

// Lists ask for covers already cut to their outline (a circle, a card's rounded top), each kept
// apart from the plain cover of the same file, which is fetched once.
void TestCoverImageCache::masksCutCoversApart() {
    HttpFixture http;
    http.respond("/files/solid.png", png(solidPng()));
    QTemporaryDir disk;
    CoverImageCache cache(disk.path());
    const QString url = QStringLiteral("http://127.0.0.1:%1/files/solid.png").arg(http.port());
    const QSize box(60, 60);
    cache.request(url, box, CoverFit::crop, 1.0);
    cache.request(url, box, CoverFit::crop, 1.0, CoverMask::circle());
    cache.request(url, box, CoverFit::crop, 1.0, CoverMask::roundedTop(18));
    QTRY_VERIFY(cache.find(url, box, CoverFit::crop, 1.0).has_value() &&
                cache.find(url, box, CoverFit::crop, 1.0, CoverMask::circle()).has_value() &&
                cache.find(url, box, CoverFit::crop, 1.0, CoverMask::roundedTop(18)).has_value());
    QCOMPARE(cache.networkFetchCount(), 1);

    struct Probe {
        CoverMask mask;
        QPoint point;
        int alpha;
    };
    const Probe probes[] = {
        {CoverMask{}, {1, 1}, 255},                  // plain: square corners
        {CoverMask::circle(), {2, 2}, 0},            // circle: corners cut
        {CoverMask::circle(), {30, 30}, 255},        // ... centre kept
        {CoverMask::circle(), {30, 1}, 255},         // ... top of the circle kept
        {CoverMask::roundedTop(18), {2, 2}, 0},      // rounded top: top corners cut
        {CoverMask::roundedTop(18), {2, 58}, 255},   // ... bottom corners square (the card goes on)
        {CoverMask::roundedTop(18), {30, 30}, 255},
    };
    for (const Probe& probe : probes) {
        const QImage image = cache.find(url, box, CoverFit::crop, 1.0, probe.mask)->toImage();
        QCOMPARE(image.size(), box);
        QCOMPARE(qAlpha(image.pixel(probe.point)), probe.alpha);
    }
}

// Covers that never end, or announce more than a cover can be, fail as they arrive: the cache
// takes no more than its limit (plus what was in flight) and files nothing.
void TestCoverImageCache::coversPastTheLimitAreGivenUp() {
    HttpFixture http;
    HttpFixture::Response endless = png({});
    endless.stream = HttpFixture::Response::Stream{.length = -1, .chunked = true};
    http.respond("/files/endless.png", endless);
    HttpFixture::Response declared = png({});
    declared.stream = HttpFixture::Response::Stream{.length = 400LL << 20};
    http.respond("/files/declared.png", declared);
    QTemporaryDir disk;
    CoverImageCache cache(disk.path());
    QSignalSpy failed(&cache, &CoverImageCache::failed);
    const QString root = QStringLiteral("http://127.0.0.1:%1/files/").arg(http.port());
    cache.request(root + "endless.png", QSize(54, 54), CoverFit::crop, 1.0);
    cache.request(root + "declared.png", QSize(54, 54), CoverFit::crop, 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 30000);
    QVERIFY(cache.hasFailed(root + "endless.png") && cache.hasFailed(root + "declared.png"));
    QVERIFY2(http.streamedBytes() < (8LL << 20) + (8LL << 20), qPrintable(QString::number(http.streamedBytes())));
    QVERIFY(!cache.find(root + "endless.png", QSize(54, 54), CoverFit::crop, 1.0));
    QDirIterator files(disk.path(), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

QTEST_MAIN(TestCoverImageCache)
#include "test_cover_image_cache.moc"
