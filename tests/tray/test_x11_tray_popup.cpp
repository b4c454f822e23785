// The tray's popup on a real X11 desktop with a taskbar (Xvfb + openbox + tint2): a menu, not a
// window of its own, so it stays out of the taskbar and the pager like the pet does.
#include "features/tray/app_menu.h"
#include "features/tray/widgets/tray_menu_popup.h"
#include "features/tray/windows_tray_menu_controller.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace tamora;

// LeakSanitizer calls this hook by its fixed name and leaves out leaks whose stack passes through
// libdbus. Without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

class TestX11TrayPopup final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void popupStaysOffTheTaskbar();
};

void TestX11TrayPopup::popupStaysOffTheTaskbar() {
    QTemporaryDir home;
    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty home keeps the user's own settings away from the panel, which gets its
    // configuration by path below.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    panel.setProcessEnvironment(env);
    panel.start("tint2", {"-c", QStringLiteral(TAMORA_SOURCE_DIR "/tests/support/tint2rc")});
    QVERIFY(panel.waitForStarted());

    TrayMenuPopupChannel channel;
    bool done = false;
    const QVariantMap arguments =
        WindowsTrayMenuController::encodeShowArguments(buildAppMenuEntries(true, 100, false), 100);
    // Captures nothing, since the closure dies before the suspended coroutine resumes.
    [](TrayMenuPopupChannel& channel, QVariantMap args, bool& done) -> QCoro::Task<> {
        co_await channel.invokeShow(args);
        done = true;
    }(channel, arguments, done);
    QTRY_VERIFY(channel.popup() && channel.popup()->isVisible());
    QWidget* popup = channel.popup();
    // The window must be on screen before its state is worth asking for.
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Asks through a separate xprop process, so the answer is what other X clients see, not what
    // Qt believes.
    const auto state = [popup] {
        QProcess xprop;
        xprop.start("xprop", {"-id", QString::number(popup->windowHandle()->winId()), "_NET_WM_STATE"});
        xprop.waitForFinished(10000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    };
    // The state can arrive late, so this first check repeats. The two after it read once.
    QTRY_VERIFY2(state().contains("_NET_WM_STATE_SKIP_TASKBAR"), qPrintable(state()));
    QVERIFY2(state().contains("_NET_WM_STATE_SKIP_PAGER"), qPrintable(state()));
    QVERIFY(state().contains("_NET_WM_STATE_ABOVE"));
    // Escape dismisses the popup, which finishes the coroutine while channel and done still exist.
    QTest::keyClick(popup, Qt::Key_Escape);
    QTRY_VERIFY(done);
    panel.terminate();
    // Waits for the panel to end before its QProcess and home directory are destroyed.
    panel.waitForFinished(10000);
}

QTEST_MAIN(TestX11TrayPopup)
#include "test_x11_tray_popup.moc"
