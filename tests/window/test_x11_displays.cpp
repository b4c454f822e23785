// The pet among a real X11 desktop's panels and monitors (Xvfb + openbox): it stands on the work
// area and follows it when a panel (tint2) comes and goes, and a monitor unplugged
// (xrandr --delmonitor) takes it onto the one left; each new place is stored where the window is.
#include "app/widgets/tamora_app.h"
#include "core/window/window_controller.h"
#include "core/window/window_position_store.h"
#include "platform/preference_store.h"
#include "support/pet_on_desktop.h"
#include "support/x11_probe.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::PetOnDesktop;
using tamora::test::X11Probe;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {
int xrandr(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xrandr"), args);
}

QRect onTheServer(const PetOnDesktop& pet) {
    return X11Probe().geometry(pet.windowId());
}

QRectF stored(PetOnDesktop& pet) {
    PreferenceStore& prefs = pet.prefs().store();
    const auto read = [&](const QString& key) {
        const std::optional<PrefValue> v = prefs.get(key);
        return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : -1.0;
    };
    return {read(WindowPrefKeys::left), read(WindowPrefKeys::top), read(WindowPrefKeys::width),
            read(WindowPrefKeys::height)};
}
} // namespace

class TestX11Displays final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void petStandsOnTheWorkAreaAsPanelsComeAndGo();
    void unpluggedMonitorTakesThePetOntoTheOneLeft();
};

void TestX11Displays::petStandsOnTheWorkAreaAsPanelsComeAndGo() {
    PetOnDesktop pet;
    QVERIFY(pet.start());
    QTemporaryDir home;
    QTRY_COMPARE(onTheServer(pet), QRect(1920 - 360, 1080 - 400, 360, 400));

    // A panel appears along the bottom: the pet stands on it instead of under it.
    QProcess panel;
    panel.setProcessEnvironment([&home] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path()); // tint2 writes its own files there
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        return env;
    }());
    panel.start("tint2", {"-c", QStringLiteral(TAMORA_SOURCE_DIR "/tests/support/tint2rc")});
    QVERIFY(panel.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().bottom(), 1049, 10000);
    QTRY_COMPARE(onTheServer(pet), QRect(1560, 650, 360, 400));
    QTRY_COMPARE(stored(pet), QRectF(1560, 650, 360, 400));

    // It goes: the pet steps down onto the bottom of the screen again.
    panel.terminate();
    QVERIFY(panel.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(onTheServer(pet), QRect(1560, 680, 360, 400), 10000);
    QTRY_COMPARE(stored(pet), QRectF(1560, 680, 360, 400));
}

void TestX11Displays::unpluggedMonitorTakesThePetOntoTheOneLeft() {
    // One wide screen split into two monitors side by side.
    QCOMPARE(xrandr({"--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}), 0);
    QCOMPARE(xrandr({"--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}), 0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    PetOnDesktop pet;
    QVERIFY(pet.start());
    pet.app().move(1500, 680); // standing on the right monitor
    QTRY_COMPARE(onTheServer(pet), QRect(1500, 680, 360, 400));
    pet.controller().savePosition();

    QCOMPARE(xrandr({"--delmonitor", "RIGHT"}), 0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 1);
    // Onto the monitor left, against its right edge, still standing on the bottom, and stored.
    QTRY_COMPARE(onTheServer(pet), QRect(960 - 360, 680, 360, 400));
    QTRY_COMPARE(stored(pet), QRectF(600, 680, 360, 400));
    QCOMPARE(xrandr({"--delmonitor", "LEFT"}), 0);
}

QTEST_MAIN(TestX11Displays)
#include "test_x11_displays.moc"
