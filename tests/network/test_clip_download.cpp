// Streaming a clip to its part file against a loopback server: a whole body is kept, a body cut
// short is a transport failure with no part file left, however Qt reports the early close.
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
};

void TestClipDownload::keepsOnlyWholeBodies() {
    test::HttpFixture server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("idle.mp4.part"));
    const QByteArray body(4000, 'x');
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    server.respond("/whole", {.body = body, .headers = {{"Content-Type", "video/mp4"}}});
    const StreamedDownload whole = awaitBlocking(streamToFile(network, base + QStringLiteral("/whole"), part, 5s));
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
        const StreamedDownload cut = awaitBlocking(streamToFile(network, base + QStringLiteral("/cut"), part, 5s));
        QVERIFY2(cut.outcome == StreamedDownload::Outcome::transportFailed,
                 qPrintable(QStringLiteral("try %1: %2 bytes taken").arg(i).arg(cut.bytesWritten)));
        QVERIFY(!QFile::exists(part));
    }
}

QTEST_GUILESS_MAIN(TestClipDownload)
#include "test_clip_download.moc"
