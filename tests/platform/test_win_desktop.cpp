// The Windows implementations on a Windows desktop (Wine on an X display): the Run-key autostart
// entry, the Credential Manager keychain and the fullscreen watch.
#include "base/await_blocking.h"
#include "platform/qt/qt_keychain_secret_store.h"
#include "platform/win/run_key_autostart.h"
#include "platform/win/win_fullscreen_monitor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include "base/windows_api.h"

#include <cstdio>

using namespace tamora;

namespace {
// The helper program: a window of another process covering the primary monitor, in front.
int coverScreen() {
    // Runs in the child process that main() starts with --cover-screen. It shows the window,
    // prints its handle for the parent test, then stays in the message loop until killed.
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set before the call.
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& r = info.rcMonitor;
    // STATIC is a class the system predefines, so none has to be registered. WS_POPUP leaves out
    // frame and caption, so the window rectangle equals the monitor's.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"cover", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    // Nothing is printed on this path, so the parent's waitForReadyRead() fails instead of reading
    // a bad handle.
    if (!window) return 1;
    SetForegroundWindow(window);
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<quintptr>(window)));
    // stdout is a pipe here and therefore buffered. Without the flush the line would sit in the
    // buffer while the loop below runs, and the parent would time out.
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

bool underWine() {
    // Wine's ntdll exports this extra function and Windows' own does not, so finding it tells the
    // two apart.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A random subkey keeps the test away from the real Run key and from leftovers of earlier runs.
// The caller deletes it.
QString scratchKey() {
    return QStringLiteral("Software\\tamora-tests\\%1").arg(QRandomGenerator::global()->generate());
}

void writeBinary(const QString& key, const QByteArray& bytes) {
    QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, key.toStdWString().c_str(), L"Tamora", REG_BINARY, bytes.constData(),
                             static_cast<DWORD>(bytes.size())),
             ERROR_SUCCESS);
}

QString readString(const QString& key) {
    // The size passed in and out counts bytes, not characters. A missing value, or one too long
    // for the buffer, gives an empty string; RegGetValueW terminates what it does return.
    wchar_t buffer[512] = {};
    DWORD bytes = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key.toStdWString().c_str(), L"Tamora", RRF_RT_REG_SZ, nullptr, buffer,
                     &bytes) != ERROR_SUCCESS) {
        return {};
    }
    return QString::fromWCharArray(buffer);
}
} // namespace

// The tests share no members: each builds its own objects under random names, so one can run
// without the others.
class TestWinDesktop final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void autostartIsTheRunKeyValue();
    void keychainKeepsTheSecretInTheCredentialManager();
    void anotherProgramCoveringTheScreenIsFullscreen();
    void ownWindowsNeverCountAsFullscreen();
};

void TestWinDesktop::autostartIsTheRunKeyValue() {
    const QString base = scratchKey();
    const QString run = base + QStringLiteral("\\Run");
    const QString approved = base + QStringLiteral("\\StartupApproved");
    // The space, the non-ASCII characters and the forward slashes are deliberate: the stored
    // command must come out quoted, intact and with backslashes.
    const QString program = QStringLiteral("C:/Program Files/Tamora 赛博/tamora.exe");
    RunKeyAutostart autostart(program, run, approved);
    QVERIFY(!autostart.isEnabled());

    autostart.setEnabled(true);
    QVERIFY(autostart.isEnabled());
    QCOMPARE(readString(run), QStringLiteral("\"C:\\Program Files\\Tamora 赛博\\tamora.exe\""));

    // Turned off in Windows' own start-up settings: the session will not start it.
    writeBinary(approved, QByteArray::fromHex("030000000000000000000000"));
    // The Run value is still present here. The two byte strings differ only in the first byte, and
    // that alone switches the answer: 03 reads as off, 02 as on.
    QVERIFY(!autostart.isEnabled());
    writeBinary(approved, QByteArray::fromHex("020000000000000000000000"));
    QVERIFY(autostart.isEnabled());
    writeBinary(approved, QByteArray::fromHex("030000000000000000000000"));
    // Turned on again from the app: the mark goes.
    autostart.setEnabled(true);
    QVERIFY(autostart.isEnabled());

    autostart.setEnabled(false);
    QVERIFY(!autostart.isEnabled());
    // Turning off must delete the Run value itself, not merely mark it as disabled.
    QVERIFY(readString(run).isEmpty());
    autostart.setEnabled(false); // nothing to remove is no failure
    RegDeleteTreeW(HKEY_CURRENT_USER, base.toStdWString().c_str());
}

void TestWinDesktop::keychainKeepsTheSecretInTheCredentialManager() {
    // The random service name guarantees that the first read finds nothing, whatever earlier runs
    // left behind.
    QtKeychainSecretStore store(QStringLiteral("tamora-tests-%1").arg(QRandomGenerator::global()->generate()));
    const QString key = QStringLiteral("auth_uni_id_token");
    // Non-ASCII characters show that the encoding survives the round trip, and the random part
    // rules out a match with an old secret.
    const QString token = QStringLiteral("token-秘密-%1").arg(QRandomGenerator::global()->generate());
    QCOMPARE(awaitBlocking(store.read(key)).value, std::nullopt);
    QCOMPARE(awaitBlocking(store.write(key, token)).status, SecretStore::Status::ok);
    const SecretStore::Result read = awaitBlocking(store.read(key));
    QCOMPARE(read.status, SecretStore::Status::ok);
    QCOMPARE(read.value, std::optional<QString>(token));
    QCOMPARE(awaitBlocking(store.remove(key)).status, SecretStore::Status::ok);
    QCOMPARE(awaitBlocking(store.read(key)).value, std::nullopt);
}

void TestWinDesktop::anotherProgramCoveringTheScreenIsFullscreen() {
    WinFullscreenMonitor monitor;
    QVERIFY(monitor.isSupported());
    QProcess helper;
    // The test starts its own executable again because the covering window must belong to another
    // process; the last test shows that own windows are ignored.
    helper.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cover-screen")});
    QVERIFY(helper.waitForReadyRead(20000));
    // An unreadable line parses to 0, which the next check catches.
    const quint64 window = helper.readLine().trimmed().toULongLong();
    QVERIFY(window != 0);
    auto hwnd = reinterpret_cast<HWND>(static_cast<quintptr>(window));

    // Windows tells the hooks of every change. Wine 8 sends out-of-context window events to no
    // other process, so there the rule is checked by asking again.
    const auto seen = [&] {
        if (underWine()) monitor.refresh();
        return monitor.fullscreenWindow();
    };
    // The macro evaluates seen() anew on each poll, so under Wine each attempt also refreshes the
    // monitor.
    QTRY_COMPARE_WITH_TIMEOUT(seen(), window, 10000);
    QCOMPARE(monitor.fullscreenBounds(), QRectF(QGuiApplication::primaryScreen()->geometry()));

    // Made smaller (the hook on that window's moves tells), then whole again.
    SetWindowPos(hwnd, nullptr, 100, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    // The window was resized without changing its z-order or activation, so only its size can turn
    // the answer to 0, meaning no fullscreen window.
    QTRY_COMPARE_WITH_TIMEOUT(seen(), quint64(0), 10000);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    SetWindowPos(hwnd, nullptr, 0, 0, screen.width(), screen.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    QTRY_COMPARE_WITH_TIMEOUT(seen(), window, 10000);

    helper.kill();
    // The window disappears with its process, so the exit is awaited before the monitor is asked
    // again.
    helper.waitForFinished(10000);
    QTRY_COMPARE_WITH_TIMEOUT(seen(), quint64(0), 10000);
}

void TestWinDesktop::ownWindowsNeverCountAsFullscreen() {
    WinFullscreenMonitor monitor;
    QWidget giant;
    giant.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    giant.setGeometry(QGuiApplication::primaryScreen()->geometry());
    giant.show();
    giant.activateWindow();
    // Until the widget is in the foreground, a result of 0 would prove nothing about own windows.
    QTRY_VERIFY(GetForegroundWindow() == reinterpret_cast<HWND>(giant.winId()));
    // Asks explicitly, so the 0 below comes from a fresh look and not from the state at
    // construction.
    monitor.refresh();
    QCOMPARE(monitor.fullscreenWindow(), quint64(0));
}

int main(int argc, char* argv[]) {
    // Checked before QApplication and QTest exist: the helper needs only Win32 calls, and QTest
    // would not know the option.
    if (argc > 1 && qstrcmp(argv[1], "--cover-screen") == 0) return coverScreen();
    QApplication app(argc, argv);
    TestWinDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_win_desktop.moc"
