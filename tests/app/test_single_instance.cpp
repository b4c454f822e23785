// One running copy per user: the local-socket guard itself, and the real app started twice.
#include "platform/qt/local_socket_single_instance.h"
#include "support/app_process.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace tamora;
using tamora::test::AppProcess;

namespace {
#ifndef Q_OS_WIN
// A socket file nobody listens on, as a copy that crashed leaves it.
void leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    QVERIFY(static_cast<std::size_t>(bytes.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}
#endif
} // namespace

// The first two tests put several guards in one process on the same socket path, and the third
// repeats the story with real processes.
class TestSingleInstance final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondClaimHandsOverToTheFirst();
    void staleSocketIsTakenOver();
    void secondStartOfTheAppExitsAndTheFirstComesForward();
};

void TestSingleInstance::secondClaimHandsOverToTheFirst() {
#ifdef Q_OS_WIN
    // A pipe write waits for the server to read, and here the server is this blocked thread; the
    // two-process case below covers Windows.
    QSKIP("both copies in one thread cannot hand over through a named pipe");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamora.socket"));
    LocalSocketSingleInstance first(path);
    QSignalSpy forward(&first, &SingleInstance::activationRequested);
    QVERIFY(first.claim());

    LocalSocketSingleInstance second(path);
    QVERIFY(!second.claim());
    QTRY_COMPARE(forward.count(), 1);

    // Whatever else reaches the socket is not a request to come forward.
    QLocalSocket stranger;
    stranger.connectToServer(path);
    QVERIFY(stranger.waitForConnected(1000));
    stranger.write(QByteArray(100, 'x'));
    stranger.waitForBytesWritten(1000);
    QTest::qWait(100);
    QCOMPARE(forward.count(), 1);

    // The socket is the user's alone.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestSingleInstance::staleSocketIsTakenOver() {
#ifdef Q_OS_WIN
    QSKIP("a named pipe goes with the process that made it: nothing is left behind to take over");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamora.socket"));
    leaveStaleSocket(path);
    LocalSocketSingleInstance instance(path);
    QVERIFY(instance.claim());
    QSignalSpy forward(&instance, &SingleInstance::activationRequested);
    LocalSocketSingleInstance later(path);
    QVERIFY(!later.claim());
    QTRY_COMPARE(forward.count(), 1);
#endif
}

void TestSingleInstance::secondStartOfTheAppExitsAndTheFirstComesForward() {
    QTemporaryDir home;
    AppProcess first(QStringLiteral(TAMORA_APP_BINARY), home.path());
    first.start();
    // The first copy has to be up before the second starts, otherwise it would not be settled
    // which of them gives way.
    QVERIFY2(first.waitForOutput(QStringLiteral("[TamoraApp] shell: home")), qPrintable(first.output()));

    AppProcess second(QStringLiteral(TAMORA_APP_BINARY), home.path());
    second.start();
    QVERIFY(second.waitForExit());
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    // The second copy has to give way before it logs its own startup, not after.
    QVERIFY(!second.output().contains(QStringLiteral("[Startup]")));
    QVERIFY2(first.waitForOutput(QStringLiteral("[SingleInstance] another start asked to come forward")),
             qPrintable(first.output()));

    // A crash leaves the socket behind; the next start takes it over and runs.
    first.killHard();
    AppProcess third(QStringLiteral(TAMORA_APP_BINARY), home.path());
    third.start();
    QVERIFY2(third.waitForOutput(QStringLiteral("[TamoraApp] shell: home")), qPrintable(third.output()));
    // The log line alone could come from a copy that then quits, so the process must also still be
    // running.
    QCOMPARE(third.process().state(), QProcess::Running);
}

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
