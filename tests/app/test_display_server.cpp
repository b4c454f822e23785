// Which display back end the app starts on: a Wayland session goes through XWayland when its X
// display opens, native Wayland only without one, and a platform the user chose always wins.
#include "app/display_server.h"

#include <QtTest>

#include <map>

using namespace tamora;

class TestDisplayServer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosesXWaylandWhenXCanBeOpened_data();
    void choosesXWaylandWhenXCanBeOpened();
    void anUnreachableDisplayIsNotOpened();
};

void TestDisplayServer::choosesXWaylandWhenXCanBeOpened_data() {
    QTest::addColumn<QString>("qpa");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("xOpens");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("reason");
    QTest::newRow("GNOME or KDE session") << "" << "wayland-0" << ":0" << true << "xcb" << "through XWayland (DISPLAY=:0)";
    QTest::newRow("X display gone") << "" << "wayland-0" << ":0" << false << "wayland" << ":0 cannot be opened";
    QTest::newRow("no X at all") << "" << "wayland-0" << "" << false << "wayland" << "without an X display";
    QTest::newRow("user wants Wayland") << "wayland" << "wayland-0" << ":0" << true << "" << "QT_QPA_PLATFORM=wayland, set by the user";
    QTest::newRow("user wants xcb") << "xcb" << "" << ":0" << true << "" << "set by the user";
    QTest::newRow("X11 session") << "" << "" << ":0" << true << "" << "an X11 session";
}

void TestDisplayServer::choosesXWaylandWhenXCanBeOpened() {
    QFETCH(QString, qpa);
    QFETCH(QString, wayland);
    QFETCH(QString, display);
    QFETCH(bool, xOpens);
    QFETCH(QString, platform);
    QFETCH(QString, reason);
    const std::map<QByteArray, QByteArray> env{
        {"QT_QPA_PLATFORM", qpa.toUtf8()}, {"WAYLAND_DISPLAY", wayland.toUtf8()}, {"DISPLAY", display.toUtf8()}};
    QByteArrayList asked;
    const DisplayServerChoice choice = chooseDisplayServer(
        [&](const char* name) { return env.at(name); },
        [&](const QByteArray& d) {
            asked << d;
            return xOpens;
        });
    QCOMPARE(QString::fromLatin1(choice.platform), platform);
    QVERIFY2(choice.reason.contains(reason), qPrintable(choice.reason));
    // X is tried only where the answer decides something: a Wayland session with a display.
    QCOMPARE(asked.size(), qpa.isEmpty() && !wayland.isEmpty() && !display.isEmpty() ? 1 : 0);
}

void TestDisplayServer::anUnreachableDisplayIsNotOpened() {
    // No server listens on this display number: the probe says so instead of hanging or failing.
    QVERIFY(!canOpenX11Display(":4711"));
}

QTEST_GUILESS_MAIN(TestDisplayServer)
#include "test_display_server.moc"
