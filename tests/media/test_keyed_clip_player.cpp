// Green-screen video clips decoded by FFmpeg: the keyed clip player (cached loops, decoding as it
// plays over the budget, resizing without an empty frame, area-filtered reduction) and the pet's
// video player with files that cannot be played.
#include "media/clip_decoder.h"
#include "media/keyed_clip_player.h"
#include "media/widgets/keyed_clip_view.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "support/log_capture.h"
#include "support/media_files.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::LogCapture;
using tamora::test::makeMedia;
using tamora::test::makeVideo;

class TestKeyedClipPlayer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void loopWithinBudgetIsDecodedOnce();
    void loopOverBudgetIsDecodedAsItPlays();
    void resizingKeepsThePictureAndThePosition();
    void reducesWithAnAreaFilter();
    void edgesCarryNoGreen_data();
    void edgesCarryNoGreen();
    void viewPlaysAFileOfItsOwn();
    void librariesGoWhileALoopPlaysFromMemory();
    void opaqueBounds();

    void badClipKeepsThePreviousOne_data();
    void badClipKeepsThePreviousOne();

private:
    QTemporaryDir m_dir;
    QString m_video; // 1 s, 64 px, 25 frames
};

void TestKeyedClipPlayer::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_video = makeVideo(m_dir.path(), "idle.mp4", "0x00FF00", 1.0);
    QVERIFY(!m_video.isEmpty());
}

void TestKeyedClipPlayer::loopWithinBudgetIsDecodedOnce() {
    KeyedClipPlayer player;
    QSignalSpy frames(&player, &KeyedClipPlayer::frameChanged);
    player.setSource(m_video, 64, true);
    QTRY_VERIFY_WITH_TIMEOUT(player.cachingWholeLoop(), 10000);
    QCOMPARE(player.keyedFrameCount(), 25);
    QCOMPARE(player.durationUs(), 1'000'000);
    QVERIFY(player.heldBytes() <= 25 * 64 * 64 * 4);
    // Keyed once: the green screen is transparent, the box in the middle is not.
    QCOMPARE(qAlpha(player.currentFrame().pixel(2, 2)), 0);
    QCOMPARE(qAlpha(player.currentFrame().pixel(32, 32)), 255);
    // Only the box needs repainting when the picture changes (its edges blur by a pixel or two).
    const QRect opaque = player.currentOpaqueRect();
    QVERIFY2(opaque.contains(QRect(18, 18, 28, 28)) && QRect(12, 12, 40, 40).contains(opaque),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(opaque.x()).arg(opaque.y()).arg(opaque.width()).arg(opaque.height())));
    // Later loops show the kept pictures again without decoding or keying any.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 30, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(player.positionUs(), 0, 5000);
    QCOMPARE(player.keyedFrameCount(), 25);
    QVERIFY(!player.decodingAsItPlays());
}

void TestKeyedClipPlayer::loopOverBudgetIsDecodedAsItPlays() {
    KeyedClipPlayer player;
    const qint64 frameBytes = 64 * 64 * 4;
    player.setCacheBudgetBytes(5 * frameBytes);
    player.setSource(m_video, 64, true);
    QTRY_VERIFY_WITH_TIMEOUT(player.hasFrame(), 10000);
    QVERIFY(player.decodingAsItPlays());
    qint64 mostHeld = 0;
    bool wrapped = false;
    qint64 last = 0;
    connect(&player, &KeyedClipPlayer::frameChanged, this, [&] {
        mostHeld = std::max(mostHeld, player.heldBytes());
        if (player.positionUs() < last) wrapped = true;
        last = player.positionUs();
    });
    QTRY_VERIFY_WITH_TIMEOUT(wrapped, 10000);
    QVERIFY(!player.cachingWholeLoop());
    // Only the picture on show and the few decoded ahead are held.
    QVERIFY2(mostHeld <= (KeyedClipPlayer::kStreamAhead + 2) * frameBytes, qPrintable(QString::number(mostHeld)));
    QVERIFY(player.keyedFrameCount() > 25); // the second loop was decoded again
}

void TestKeyedClipPlayer::resizingKeepsThePictureAndThePosition() {
    const QString clip = makeVideo(m_dir.path(), "long.mp4", "0x00FF00", 2.0, 128);
    QVERIFY(!clip.isEmpty());
    KeyedClipPlayer player;
    player.setSource(clip, 64, false);
    QTRY_VERIFY_WITH_TIMEOUT(player.positionUs() >= 400'000, 10000);
    bool everEmpty = false;
    connect(&player, &KeyedClipPlayer::frameChanged, this, [&] { everEmpty |= player.currentFrame().isNull(); });
    const qint64 at = player.positionUs();
    player.setSide(128);
    QVERIFY(player.hasFrame());
    QCOMPARE(player.currentFrame().width(), 64); // the old picture stays until the new one is ready
    QTRY_COMPARE_WITH_TIMEOUT(player.currentFrame().width(), 128, 10000);
    QVERIFY(!everEmpty);
    QVERIFY(player.positionUs() >= at); // resumed, not restarted
    QVERIFY(player.positionUs() < at + 500'000);
}

void TestKeyedClipPlayer::reducesWithAnAreaFilter() {
    // One-pixel black and white columns: reduced to half, each picture pixel covers one of each,
    // so an area filter gives grey where picking the nearest pixel gives black or white.
    const QString stripes = makeMedia(m_dir.path(), "stripes.mp4",
                                      {"-f", "lavfi", "-i", "color=c=black:s=64x64:r=25:d=0.2", "-vf",
                                       "geq=lum='255*mod(X,2)':cb=128:cr=128", "-c:v", "libx264", "-qp", "0",
                                       "-pix_fmt", "yuv444p"});
    QVERIFY(!stripes.isEmpty());
    KeyedClipPlayer player;
    player.setSource(stripes, 32, true);
    QTRY_VERIFY_WITH_TIMEOUT(player.hasFrame(), 10000);
    QCOMPARE(player.currentFrame().size(), QSize(32, 32));
    for (int x : {5, 16, 27}) {
        const int grey = qGray(player.currentFrame().pixel(x, 16));
        QVERIFY2(grey > 90 && grey < 170, qPrintable(QString::number(grey)));
    }
}

void TestKeyedClipPlayer::edgesCarryNoGreen_data() {
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<int>("side");
    // A 256 px clip as the pet is drawn at 100 % (150 px) and at 300 % (450 px).
    for (const char* format : {"yuv444p", "yuv420p"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 at 100 %").arg(format))) << QString(format) << 150;
        QTest::newRow(qPrintable(QStringLiteral("%1 at 300 %").arg(format))) << QString(format) << 450;
    }
}

void TestKeyedClipPlayer::edgesCarryNoGreen() {
    QFETCH(QString, pixelFormat);
    QFETCH(int, side);
    // A violet pet with an antialiased outline over the green screen, as devcloud draws one.
    const QColor pet(190, 70, 200);
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pet);
        painter.drawEllipse(QPointF(128, 140), 80, 70);
        painter.drawEllipse(QPointF(96, 70), 26, 30);
        painter.drawEllipse(QPointF(160, 70), 26, 30);
    }
    const QString png = m_dir.filePath("violet.png");
    QVERIFY(picture.save(png));
    const QString clip = makeMedia(m_dir.path(), "violet-" + pixelFormat + ".mp4",
                                   {"-loop", "1", "-i", png, "-t", "0.2", "-r", "15", "-c:v", "libx264", "-crf", "16",
                                    "-pix_fmt", pixelFormat});
    QVERIFY(!clip.isEmpty());
    KeyedClipPlayer player;
    player.setSource(clip, side, true);
    QTRY_VERIFY_WITH_TIMEOUT(player.hasFrame(), 10000);
    const QImage frame = player.currentFrame();
    QCOMPARE(frame.size(), QSize(side, side));
    // Where the pet meets the screen, a pixel's own colour is the pet's: no more green than the
    // pet has for its brightness (the screen's share went with the opacity).
    const double petGreen = double(pet.green()) / std::max(pet.red(), pet.blue());
    int edge = 0;
    double worst = 0;
    double sum = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            const int a = qAlpha(p);
            if (a < 24 || a > 231) continue;
            const QColor straight = QColor::fromRgba(qUnpremultiply(p));
            const double excess = straight.green() - petGreen * std::max(straight.red(), straight.blue());
            worst = std::max(worst, excess);
            sum += excess;
            ++edge;
        }
    }
    QVERIFY2(edge > side, qPrintable(QString::number(edge)));
    const double mean = sum / edge;
    QVERIFY2(mean < 8 && worst < 36, qPrintable(QStringLiteral("edge pixels %1, mean green excess %2, worst %3")
                                                     .arg(edge).arg(mean, 0, 'f', 1).arg(worst, 0, 'f', 1)));
}

void TestKeyedClipPlayer::viewPlaysAFileOfItsOwn() {
    KeyedClipView view;
    view.resize(48, 48);
    view.show();
    view.setSource(m_video);
    QTRY_VERIFY_WITH_TIMEOUT(!view.frame().isNull(), 10000);
    QCOMPARE(view.frame().size(), QSize(48, 48));
    // A larger view decodes again at its size, showing the old picture meanwhile.
    view.resize(64, 64);
    QVERIFY(!view.frame().isNull());
    QTRY_COMPARE_WITH_TIMEOUT(view.frame().size(), QSize(64, 64), 10000);

    QSignalSpy failed(&view, &KeyedClipView::failed);
    view.setSource(m_dir.filePath("nothing-here.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
}

void TestKeyedClipPlayer::librariesGoWhileALoopPlaysFromMemory() {
    ClipDecoder::setLibraryKeepAlive(std::chrono::milliseconds(200));
    KeyedClipPlayer player;
    player.setSource(m_video, 64, true);
    QTRY_VERIFY_WITH_TIMEOUT(player.cachingWholeLoop(), 10000);
    // The loop keeps playing from memory after the decoder closed and the libraries went.
    QTRY_VERIFY_WITH_TIMEOUT(!ClipDecoder::librariesLoaded(), 5000);
    QSignalSpy frames(&player, &KeyedClipPlayer::frameChanged);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 5, 5000);

    // Preloading brings them back and keeps them for the keep-alive time.
    ClipDecoder::preload();
    QTRY_VERIFY_WITH_TIMEOUT(ClipDecoder::librariesLoaded(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!ClipDecoder::librariesLoaded(), 5000);

    // A clip after they went loads them again and plays.
    KeyedClipPlayer next;
    next.setSource(m_video, 32, false);
    QTRY_VERIFY_WITH_TIMEOUT(next.atEnd(), 10000);
    QVERIFY(!next.hasError());
    QCOMPARE(next.currentFrame().width(), 32);
    ClipDecoder::setLibraryKeepAlive(ClipDecoder::kLibraryKeepAlive);
}

void TestKeyedClipPlayer::opaqueBounds() {
    QImage image(10, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QVERIFY(KeyedClipPlayer::opaqueBounds(image).isEmpty());
    image.setPixel(3, 5, qRgba(0, 0, 1, 1)); // barely visible still counts
    QCOMPARE(KeyedClipPlayer::opaqueBounds(image), QRect(3, 5, 1, 1));
    image.setPixel(9, 0, qRgba(10, 10, 10, 255));
    image.setPixel(0, 7, qRgba(10, 10, 10, 255));
    QCOMPARE(KeyedClipPlayer::opaqueBounds(image), QRect(0, 0, 10, 8));
}

void TestKeyedClipPlayer::badClipKeepsThePreviousOne_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("plays");
    const QString dir = m_dir.path();

    // Cut off before the index at the end of the file.
    const QString whole = makeVideo(dir, "whole.mp4", "0x00FF00", 1.0);
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QFile truncated(QDir(dir).filePath("truncated.mp4"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytes.left(bytes.size() / 3));
    truncated.close();
    QTest::newRow("truncated MP4") << truncated.fileName() << false;

    QTest::newRow("MP4 without a video stream")
        << makeMedia(dir, "sound.mp4", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}) << false;

    QFile text(QDir(dir).filePath("letter.mp4"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("Dear pet, this is not a video at all.\n");
    text.close();
    QTest::newRow("not a video") << text.fileName() << false;

    QTest::newRow("4K clip") << makeMedia(dir, "huge.mp4",
                                          {"-f", "lavfi", "-i", "color=c=0x00FF00:s=3840x2160:r=25:d=0.2", "-c:v",
                                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
                             << false;

    // An odd-sized picture is a valid clip: it plays, reduced and keyed like any other.
    QTest::newRow("odd dimensions") << makeMedia(dir, "odd.mp4",
                                                 {"-f", "lavfi", "-i", "color=c=0x00FF00:s=101x67:r=25:d=0.4", "-c:v",
                                                  "libx264", "-pix_fmt", "yuv444p"})
                                    << true;
}

void TestKeyedClipPlayer::badClipKeepsThePreviousOne() {
    QFETCH(QString, path);
    QFETCH(bool, plays);
    QVERIFY(!path.isEmpty());
    LogCapture log;
    VideoSprite video;
    video.resize(64, 64);
    video.show();
    ClipInputs in;
    in.path = m_video;
    in.size = 64;
    video.setInputs(in);
    QTRY_VERIFY_WITH_TIMEOUT(video.activePlayer() != nullptr, 10000);
    KeyedClipPlayer* previous = video.activePlayer();

    in.path = path;
    video.setInputs(in);
    const QString prefix = "[PetSprite] video playback error for " + path + ": ";
    if (plays) {
        QTRY_VERIFY_WITH_TIMEOUT(video.activePlayer() != previous, 10000);
        QCOMPARE(video.activePlayer()->currentFrame().size(), QSize(64, 42));
        QCOMPARE(qAlpha(video.activePlayer()->currentFrame().pixel(0, 0)), 0);
        QTest::qWait(600); // plays to its end and on, without complaint
        QVERIFY(log.linesStartingWith("[PetSprite]").isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(prefix).isEmpty(), 10000);
    QTest::qWait(200);
    QCOMPARE(log.linesStartingWith("[PetSprite]").size(), 1);
    QCOMPARE(video.activePlayer(), previous);
    QVERIFY(!video.hasError());
    QVERIFY(video.pendingPlayer() == nullptr);
    QVERIFY(previous->heldBytes() <= previous->cacheBudgetBytes());

    // Without a previous clip the paw is shown instead.
    LogCapture freshLog;
    VideoSprite fresh;
    fresh.resize(64, 64);
    fresh.show();
    fresh.setInputs(in);
    QTRY_VERIFY_WITH_TIMEOUT(fresh.hasError(), 10000);
    QCOMPARE(freshLog.linesStartingWith(prefix).size(), 1);
}

QTEST_MAIN(TestKeyedClipPlayer)
#include "test_keyed_clip_player.moc"
