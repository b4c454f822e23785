// Streaming a clip to its part file against a loopback server: a whole body is kept, a body cut
// short is a transport failure with no part file left, however Qt reports the early close; a
// body longer than its limit is given up as it arrives, and one that stops coming times out.
#include "core/network/clip_download.h"

#include "base/await_blocking.h"
#include "support/http_fixture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using namespace std::chrono_literals;

class TestClipDownload final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsOnlyWholeBodies();
    void givesUpBodiesPastTheirLimit_data();
    void givesUpBodiesPastTheirLimit();
    void stalledBodyTimesOut();
};

void TestClipDownload::keepsOnlyWholeBodies() {
    test::HttpFixture server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("idle.mp4.part"));
    const QByteArray body(4000, 'x');
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    server.respond("/whole", {.body = body, .headers = {{"Content-Type", "video/mp4"}}});
    const StreamedDownload whole = awaitBlocking(streamToFile(network, base + QStringLiteral("/whole"), part, {.headerTimeout = 5s}));
    QCOMPARE(whole.outcome, StreamedDownload::Outcome::ok);
    QCOMPARE(whole.bytesWritten, body.size());
    QFile kept(part);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), body);
    kept.close();

    // Half the declared body, then the connection closes. Qt reports nearly all of these as a
    // closed connection; rarely (about one in 300 against another process's server, timing
    // dependent) as a finished reply. The tries give that case a chance to come up.
    server.respond("/cut", {.body = body.left(body.size() / 2), .headers = {{"Content-Type", "video/mp4"}},
                            .declaredLength = body.size()});
    for (int i = 0; i < 300; ++i) {
        const StreamedDownload cut = awaitBlocking(streamToFile(network, base + QStringLiteral("/cut"), part, {.headerTimeout = 5s}));
        QVERIFY2(cut.outcome == StreamedDownload::Outcome::transportFailed,
                 qPrintable(QStringLiteral("try %1: %2 bytes taken").arg(i).arg(cut.bytesWritten)));
        QVERIFY(!QFile::exists(part));
    }
}

void TestClipDownload::givesUpBodiesPastTheirLimit_data() {
    QTest::addColumn<qint64>("length"); // negative: endless
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<qint64>("expected"); // the size the caller was told; -1: none
    QTest::addColumn<QString>("error");
    const QString tooLarge = QStringLiteral("文件过大（超过 1 MB），已停止下载");
    QTest::newRow("declared 400 MB") << (400LL << 20) << false << qint64(-1) << tooLarge;
    QTest::newRow("endless, chunked") << qint64(-1) << true << qint64(-1) << tooLarge;
    QTest::newRow("endless, no length") << qint64(-1) << false << qint64(-1) << tooLarge;
    QTest::newRow("longer than told") << (400LL << 20) << true << qint64(4000) << QStringLiteral("内容超过声明的 4000 字节，已停止下载");
    QTest::newRow("told more than the limit") << qint64(100) << false << (2LL << 20) << tooLarge;
}

void TestClipDownload::givesUpBodiesPastTheirLimit() {
    QFETCH(qint64, length);
    QFETCH(bool, chunked);
    QFETCH(qint64, expected);
    QFETCH(QString, error);
    test::HttpFixture server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("idle.mp4.part"));
    test::HttpFixture::Response endless{.headers = {{"Content-Type", "video/mp4"}}};
    endless.stream = test::HttpFixture::Response::Stream{.length = length, .chunked = chunked};
    server.respond("/clip", endless);
    DownloadLimits limits;
    limits.maxBytes = 1LL << 20;
    const std::optional<qint64> told = expected >= 0 ? std::optional(expected) : std::nullopt;
    const StreamedDownload got = awaitBlocking(
        streamToFile(network, QStringLiteral("http://127.0.0.1:%1/clip").arg(server.port()), part, limits, told));
    QCOMPARE(got.outcome, StreamedDownload::Outcome::transportFailed);
    QCOMPARE(got.errorText, error);
    QVERIFY(!QFile::exists(part));
    // Only what was in flight when the client stopped left the server, never the whole body.
    QVERIFY2(server.streamedBytes() < limits.maxBytes + (8LL << 20), qPrintable(QString::number(server.streamedBytes())));
}

// A clip that drips in a byte at a time fails once nothing came for the inactivity limit; one
// that keeps coming, however slowly overall, is whole.
void TestClipDownload::stalledBodyTimesOut() {
    test::HttpFixture server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("idle.mp4.part"));
    test::HttpFixture::Response stalled{.headers = {{"Content-Type", "video/mp4"}}};
    stalled.stream = test::HttpFixture::Response::Stream{.length = 1000, .dripMs = 2000};
    server.respond("/stalled", stalled);
    test::HttpFixture::Response steady{.headers = {{"Content-Type", "video/mp4"}}};
    steady.stream = test::HttpFixture::Response::Stream{.length = 12, .dripMs = 50};
    server.respond("/steady", steady);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    DownloadLimits limits;
    limits.idleTimeout = 300ms;
    const StreamedDownload stalledGot = awaitBlocking(streamToFile(network, base + QStringLiteral("/stalled"), part, limits));
    QCOMPARE(stalledGot.outcome, StreamedDownload::Outcome::timedOut);
    QVERIFY(!QFile::exists(part));

    limits.idleTimeout = 5s;
    const StreamedDownload steadyGot = awaitBlocking(streamToFile(network, base + QStringLiteral("/steady"), part, limits));
    QCOMPARE(steadyGot.outcome, StreamedDownload::Outcome::ok);
    QCOMPARE(steadyGot.bytesWritten, 12);
}

QTEST_GUILESS_MAIN(TestClipDownload)
#include "test_clip_download.moc"
