// The .deb: built by CPack from this build, unpacked with dpkg -x into a temporary root, and
// the unpacked binary started offscreen finds the assets installed beside it.
#include "support/app_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tamora::test::AppProcess;

namespace {
// Runs a tool to its end and returns its output. A failed start, a timeout of four minutes, a
// crash or a non-zero exit code gives text starting with "FAILED: " instead, which callers test
// for. The channels are merged so that this text also holds what the tool wrote to stderr.
QString runTool(const QString& program, const QStringList& args, const QString& workingDir = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(program, args);
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return QStringLiteral("FAILED: ") + program + u' ' + QString::fromUtf8(p.readAll());
    }
    return QString::fromUtf8(p.readAll());
}
} // namespace

class TestInstallPackage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void debInstallsAnAppThatFindsItsAssets();
};

void TestInstallPackage::debInstallsAnAppThatFindsItsAssets() {
    // The build folder is the one above src/, where the app binary lies.
    const QString buildDir = QFileInfo(QStringLiteral(TAMORA_APP_BINARY)).dir().filePath(QStringLiteral(".."));
    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("package"));
    // cpack reads its configuration from the working directory, hence buildDir; -B sends the
    // package to the temporary folder.
    const QString packed = runTool(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out}, buildDir);
    QVERIFY2(!packed.startsWith(QStringLiteral("FAILED")), qPrintable(packed));
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package is expected, and debs.first() below relies on the list not being empty.
    QCOMPARE(debs.size(), 1);

    const QString root = work.filePath(QStringLiteral("root"));
    // -x just extracts the files: it needs no root rights, runs no maintainer scripts and leaves
    // the system's package database alone.
    const QString unpacked = runTool(QStringLiteral("dpkg"), {QStringLiteral("-x"), QDir(out).filePath(debs.first()), root});
    QVERIFY2(!unpacked.startsWith(QStringLiteral("FAILED")), qPrintable(unpacked));

    // The standard places.
    const QDir usr(QDir(root).filePath(QStringLiteral("usr")));
    QVERIFY(QFileInfo(usr.filePath(QStringLiteral("bin/tamora"))).isExecutable());
    QVERIFY(QFileInfo::exists(usr.filePath(QStringLiteral("share/icons/hicolor/256x256/apps/tamora.png"))));
    QVERIFY(QFileInfo::exists(usr.filePath(QStringLiteral("share/tamora/assets/tray/tray_icon.ico"))));
    QFile entry(usr.filePath(QStringLiteral("share/applications/tamora.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // These are substring checks: "Categories=" asks for the key with whatever value. The name is
    // not ASCII, so each line is decoded as UTF-8 before the comparison.
    for (const char* line : {"Name=Tamora赛博陪伴", "Exec=tamora", "Icon=tamora", "Categories=", "Type=Application"}) {
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    }
    // Reads the Depends field from the package itself. Matching the bare library name accepts
    // package names with a version suffix.
    const QString control = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), QDir(out).filePath(debs.first()), QStringLiteral("Depends")});
    QVERIFY2(control.contains(QStringLiteral("libavcodec")), qPrintable(control));

    // Started from there, it reads the assets installed beside it, not the source tree.
    QTemporaryDir home;
    // `home` is declared before `app`, so it is destroyed after it and the folder outlasts the
    // process object.
    AppProcess app(usr.filePath(QStringLiteral("bin/tamora")), home.path());
    app.start();
    // The path is compared as text with the app's log line, so it is built from the unpacked root
    // and cleaned; assets found anywhere else would print a different path.
    const QString expected = QStringLiteral("[Startup] assets: ") + QDir::cleanPath(usr.filePath(QStringLiteral("share/tamora/assets")));
    QVERIFY2(app.waitForOutput(expected), qPrintable(app.output()));
    // Finding the assets is not enough: the app must also get as far as its home shell.
    QVERIFY2(app.waitForOutput(QStringLiteral("[TamoraApp] shell: home")), qPrintable(app.output()));
}

QTEST_MAIN(TestInstallPackage)
#include "test_install_package.moc"
