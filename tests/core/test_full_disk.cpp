// Files the app rewrites, on a real file system that fills up: a tmpfs of a few pages mounted for
// the test (root can mount one; elsewhere the test is skipped).
#include "base/errors.h"
#include "platform/qt/json_file_preference_store.h"
#include "platform/qt/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;

namespace {
// A tmpfs of `size` mounted on a temporary folder while this lives.
class SmallDisk final {
public:
    explicit SmallDisk(const QString& size) {
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                 QStringLiteral("-o"), QStringLiteral("size=") + size,
                                                                 QStringLiteral("tmpfs"), m_dir.path()}) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Takes every free block.
    void fill() {
        QFile filler(filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void free() { QVERIFY(QFile::remove(filePath(QStringLiteral("filler")))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestFullDisk final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFullDiskKeepsTheOldFile_data();
    void aFullDiskKeepsTheOldFile();
};

void TestFullDisk::aFullDiskKeepsTheOldFile_data() {
    QTest::addColumn<QString>("writer");
    QTest::newRow("preferences") << QStringLiteral("preferences");
    QTest::newRow("autostart entry") << QStringLiteral("autostart");
}

// The old file survives a write that does not fit, the writer reports the failure, and the same
// write succeeds once there is room again.
void TestFullDisk::aFullDiskKeepsTheOldFile() {
    QFETCH(QString, writer);
    SmallDisk disk(QStringLiteral("16k"));
    if (!disk.mounted()) QSKIP("mounting a tmpfs is not permitted here");
    const QString big(3000, u'猫'); // 9 KB of UTF-8: more than is left once the disk is full
    const bool prefs = writer == u"preferences";
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(disk.filePath(QStringLiteral("config"))));
    const auto restoreConfigHome = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", configHome); });

    const QString path = prefs ? disk.filePath(QStringLiteral("data/preferences.json")) : XdgAutostart::entryPath();
    // A write of `value`: true when it reports success, else `error` says why.
    QString error;
    auto write = [&](const QString& value) {
        error.clear();
        if (prefs) {
            JsonFilePreferenceStore store(path);
            if (store.set(QStringLiteral("app_state_pet"), value)) return true;
            error = store.lastError();
            return false;
        }
        try {
            XdgAutostart(QStringLiteral("/opt/") + value + QStringLiteral("/tamora")).setEnabled(true);
            return true;
        } catch (const StateError& e) {
            error = e.message();
            return false;
        }
    };

    QVERIFY(write(QStringLiteral("good")));
    const QByteArray good = readAll(path);
    QVERIFY(good.contains("good"));
    disk.fill();
    QVERIFY(!write(big));
    QVERIFY2(error.contains(QStringLiteral("No space left")), qPrintable(error));
    QCOMPARE(readAll(path), good);
    // No temporary file is left behind.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    if (prefs) {
        // A restart reads the old pet, not an empty store.
        JsonFilePreferenceStore restarted(path);
        QCOMPARE(restarted.getString(QStringLiteral("app_state_pet")), std::optional(QStringLiteral("good")));
    }
    disk.free();
    QVERIFY(write(big));
    QVERIFY(readAll(path).contains(big.toUtf8()));
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "test_full_disk.moc"
