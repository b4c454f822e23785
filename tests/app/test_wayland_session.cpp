// The app in a Wayland session (a headless weston beside an X server, as GNOME and KDE start
// them): with an X display it runs through XWayland, where its pet window has its input shape;
// without one it runs natively and says what this desktop does not allow.
#include "base/json.h"
#include "support/app_process.h"
#include "support/pet_on_desktop.h"
#include "support/x11_probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::AppProcess;
using tamora::test::writePetDisc;
using tamora::test::X11Probe;

// Qt's Wayland plugin keeps a few protocol objects until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libwayland-client.so\n";
}

namespace {
// A pet whose idle clip is an opaque disc in a transparent square.
void storePet(const QString& home) {
    const QString picture = writePetDisc(home);
    const Json pet = {{"id", "p1"}, {"name", "Mimi"}, {"category", "cat"}, {"age", ""}, {"personality", ""},
                      {"version", "standard"}, {"acquiredAt", 1700000000000},
                      {"generatedAssetPaths", {{"idle", picture.toStdString()}}}};
    Json prefs = Json::object();
    prefs["app_state_pet"] = pet.dump();
    QDir(home).mkpath(QStringLiteral("data/tamora"));
    QFile f(QDir(home).filePath(QStringLiteral("data/tamora/preferences.json")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(prefs.dump()));
}

// The real app in this session: the user's own display variables, no platform forced.
std::unique_ptr<AppProcess> startApp(const QString& home, bool withX) {
    auto app = std::make_unique<AppProcess>(QStringLiteral(TAMORA_APP_BINARY), home);
    QProcessEnvironment env = AppProcess::environmentFor(home);
    const QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The compositor's socket lives in the session's runtime folder.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"),
               QDir(session.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(session.value(QStringLiteral("WAYLAND_DISPLAY"))));
    if (withX) env.insert(QStringLiteral("DISPLAY"), session.value(QStringLiteral("DISPLAY")));
    app->process().setProcessEnvironment(env);
    app->start();
    return app;
}
} // namespace

class TestWaylandSession final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsThroughXWaylandWithItsInputShape();
    void saysWhatNativeWaylandDoesNotAllow();
};

void TestWaylandSession::runsThroughXWaylandWithItsInputShape() {
    QTemporaryDir home;
    storePet(home.path());
    auto app = startApp(home.path(), true);
    QVERIFY2(app->waitForOutput(QStringLiteral("[TamoraApp] shell: pet")), qPrintable(app->output()));
    QVERIFY2(app->output().contains(QStringLiteral("[Startup] display: xcb (a Wayland session: through XWayland")),
             qPrintable(app->output()));

    // On the X server: the pet window, and once the pet is captured, an input shape smaller than
    // the window (a click on its transparent corner reaches the window below).
    X11Probe x;
    QVERIFY(x.connected());
    std::uint32_t window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = x.windowsOfProcess(app->process().processId()).value(0)) != 0, 20000);
    const QRect frame = x.geometry(window);
    QCOMPARE(frame.size(), QSize(360, 400));
    QTRY_VERIFY_WITH_TIMEOUT(!x.shape(window, X11Probe::Shape::input).contains(QPoint(5, 5)), 20000);
    // The disc of the pet at the window's bottom centre (and the boot taunt's bubble above it).
    QTRY_VERIFY_WITH_TIMEOUT(x.shape(window, X11Probe::Shape::input).contains(QPoint(180, 400 - 75)), 20000);
    QVERIFY(!x.shape(window, X11Probe::Shape::input).contains(QPoint(180 - 70, 400 - 75)));
}

void TestWaylandSession::saysWhatNativeWaylandDoesNotAllow() {
    QTemporaryDir home;
    storePet(home.path());
    auto app = startApp(home.path(), false);
    QVERIFY2(app->waitForOutput(QStringLiteral("[TamoraApp] shell: pet")), qPrintable(app->output()));
    QVERIFY2(app->output().contains(QStringLiteral("[Startup] display: wayland (a Wayland session without an X display")),
             qPrintable(app->output()));
    QVERIFY2(app->output().contains(QStringLiteral("[Startup] native Wayland: this desktop does not let the pet")),
             qPrintable(app->output()));
    QVERIFY(app->waitForOutput(QStringLiteral("[TrayHost]"), 20000)); // still running, its tray set up or skipped
}

QTEST_MAIN(TestWaylandSession)
#include "test_wayland_session.moc"
