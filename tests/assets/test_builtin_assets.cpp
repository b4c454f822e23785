// The built-in art shipped under assets/: every clip the catalogue can resolve for any version and
// level decodes frame by frame the way the sprite reads it, and every fixed picture loads.
#include "data/models/leveling_rules.h"
#include "data/assets/asset_catalog.h"

#include <QImageReader>
#include <QSet>
#include <QtTest>

using namespace tamora;

namespace {
// Maps the catalogue's relative paths into the source tree, so the art is checked as files there
// and not through a running app. Each test is a pair: the data method collects paths and expected
// properties, and the check method opens one file per row with QImageReader. Clips are held to a
// common frame format, pictures to a size and a number of images.
QString inSource(const QString& relative) {
    return QStringLiteral(TAMORA_SOURCE_DIR "/") + relative;
}
} // namespace

class TestBuiltinAssets final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clipDecodes_data() {
        QTest::addColumn<QString>("path");
        QSet<QString> seen;
        for (PetVersion version : {PetVersion::common, PetVersion::standard, PetVersion::pro}) {
            // Walking is never an offered action, but the idle walk plays it for every version.
            QStringList keys = availableActions(version, kMaxLevel);
            keys << QStringLiteral("walk_left");
            for (const QString& key : keys) {
                const QString path = AssetCatalog::resolve(version, key);
                // Several versions or actions may resolve to the same file. Skipping the repeats
                // gives each clip one row and makes the count below a count of files.
                if (!seen.contains(path)) {
                    seen.insert(path);
                    QTest::newRow(qPrintable(path)) << path;
                }
            }
        }
        // 33 distinct files. A clip added to or dropped from the catalogue changes the sum, which
        // has to be updated with it.
        QCOMPARE(seen.size(), 5 + 6 + 11 + 11);
    }

    void clipDecodes() {
        QFETCH(QString, path);
        QImageReader reader(inSource(path));
        QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
        QVERIFY(reader.imageCount() > 1);
        // At most just under 307200 bytes per clip.
        QVERIFY(QFileInfo(inSource(path)).size() < 300 * 1024);
        for (int i = 0; i < reader.imageCount(); ++i) {
            // A delay of at least 20 ms means no more than 50 frames a second.
            QVERIFY(reader.nextImageDelay() >= 20);
            // Each read moves on to the next frame, so the loop covers the whole clip and a file
            // damaged near its end fails too.
            const QImage frame = reader.read();
            QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(frame.size(), QSize(300, 300));
            QVERIFY(frame.hasAlphaChannel());
            for (const QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 299), QPoint(299, 299)})
                QCOMPARE(qAlpha(frame.pixel(corner)), 0);
        }
    }

    void pictureLoads_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("entries");
        for (const char* icon :
             {BuiltInImages::intimacyIcon, BuiltInImages::satietyIcon, BuiltInImages::healthIcon,
              BuiltInImages::playIcon, BuiltInImages::headpatIcon, BuiltInImages::drinkIcon})
            QTest::newRow(icon) << QString::fromLatin1(icon) << QSize(128, 128) << 1;
        for (PetVersion version : {PetVersion::common, PetVersion::standard, PetVersion::pro}) {
            const QString path = BuiltInImages::versionIcon(version);
            QTest::newRow(qPrintable(path)) << path << QSize(512, 512) << 1;
        }
        // The icon file holds six images, and the size given here is that of the largest.
        QTest::newRow("tray") << QStringLiteral("assets/tray/tray_icon.ico") << QSize(256, 256) << 6;
    }

    void pictureLoads() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(int, entries);
        QImageReader reader(inSource(path));
        QCOMPARE(reader.imageCount(), entries);
        QSize largest;
        for (int i = 0; i < entries; ++i) {
            // A new reader already stands at the first image, so jumping is needed only from the
            // second on.
            if (i > 0)
                QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QVERIFY(image.hasAlphaChannel());
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            // An unset QSize has width -1, so the first image is taken whatever its size, and
            // later ones replace it only when wider.
            if (image.width() > largest.width())
                largest = image.size();
        }
        QCOMPARE(largest, size);
    }
};

// No GUI application is needed, since QImage and QImageReader work without one.
QTEST_GUILESS_MAIN(TestBuiltinAssets)
#include "test_builtin_assets.moc"
