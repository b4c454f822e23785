// The pet among a real X11 desktop's panels and monitors (Xvfb + openbox): it stands on the work
// area and follows it when a panel (tint2) comes and goes, and a monitor unplugged
// (xrandr --delmonitor) takes it onto the one left; each new place is stored where the window is.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "core/app/app_scope.h"
#include "core/network/login_token_source.h"
#include "core/window/window_controller.h"
#include "core/window/window_position_store.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "support/temp_prefs.h"
#include "support/x11_probe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace tamora;
using tamora::test::TempPrefs;
using tamora::test::X11Probe;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {
int xrandr(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xrandr"), args);
}
} // namespace

class TestX11Displays final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void petStandsOnTheWorkAreaAsPanelsComeAndGo();
    void unpluggedMonitorTakesThePetOntoTheOneLeft();

private:
    void startPet();
    QRect onTheServer() const;
    QRectF stored() const;

    QTemporaryDir m_dir;
    std::unique_ptr<TempPrefs> m_prefs;
    std::unique_ptr<WindowController> m_controller;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<TamoraApp> m_app;
    PlatformServices m_saved;
};

void TestX11Displays::init() {
    m_prefs = std::make_unique<TempPrefs>();
    m_controller = std::make_unique<WindowController>(m_prefs->store());
    WindowController::setInstanceForTesting(m_controller.get());
    m_saved = platformServices();
    platformServices().preferences = [this]() -> PreferenceStore& { return m_prefs->store(); };
}

void TestX11Displays::cleanup() {
    m_app.reset();
    m_scope.reset();
    platformServices() = m_saved;
    WindowController::setInstanceForTesting(nullptr);
    m_controller.reset();
    m_prefs.reset();
}

void TestX11Displays::startPet() {
    QImage image(150, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(230, 150, 90));
    const QString picture = m_dir.filePath("idle.png");
    QVERIFY(image.save(picture));
    StoredPetState stored;
    stored.pet.id = "pet-1";
    stored.pet.generatedAssetPaths["idle"] = picture;
    m_scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = &m_prefs->repository(),
                                                           .loginTokenSource = std::make_shared<NoLoginTokenSource>(),
                                                           .storedPet = stored});
    m_app = std::make_unique<TamoraApp>(*m_scope);
    prepareAndShowWindow(true, 100);
    QTRY_VERIFY(m_app->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
}

QRect TestX11Displays::onTheServer() const {
    return X11Probe().geometry(static_cast<std::uint32_t>(m_app->windowHandle()->winId()));
}

QRectF TestX11Displays::stored() const {
    PreferenceStore& prefs = m_prefs->store();
    const auto read = [&](const QString& key) {
        const std::optional<PrefValue> v = prefs.get(key);
        return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : -1.0;
    };
    return {read(WindowPrefKeys::left), read(WindowPrefKeys::top), read(WindowPrefKeys::width),
            read(WindowPrefKeys::height)};
}

void TestX11Displays::petStandsOnTheWorkAreaAsPanelsComeAndGo() {
    startPet();
    QTRY_COMPARE(onTheServer(), QRect(1920 - 360, 1080 - 400, 360, 400));

    // A panel appears along the bottom: the pet stands on it instead of under it.
    QProcess panel;
    panel.setProcessEnvironment([this] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path()); // tint2 writes its own files there
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        return env;
    }());
    panel.start("tint2", {"-c", QStringLiteral(TAMORA_SOURCE_DIR "/tests/support/tint2rc")});
    QVERIFY(panel.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().bottom(), 1049, 10000);
    QTRY_COMPARE(onTheServer(), QRect(1560, 650, 360, 400));
    QTRY_COMPARE(stored(), QRectF(1560, 650, 360, 400));

    // It goes: the pet steps down onto the bottom of the screen again.
    panel.terminate();
    QVERIFY(panel.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(onTheServer(), QRect(1560, 680, 360, 400), 10000);
    QTRY_COMPARE(stored(), QRectF(1560, 680, 360, 400));
}

void TestX11Displays::unpluggedMonitorTakesThePetOntoTheOneLeft() {
    // One wide screen split into two monitors side by side.
    QCOMPARE(xrandr({"--setmonitor", "LEFT", "960/254x1080/286+0+0", "screen"}), 0);
    QCOMPARE(xrandr({"--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}), 0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    startPet();
    m_app->move(1500, 680); // standing on the right monitor
    QTRY_COMPARE(onTheServer(), QRect(1500, 680, 360, 400));
    m_controller->savePosition();

    QCOMPARE(xrandr({"--delmonitor", "RIGHT"}), 0);
    QTRY_COMPARE(QGuiApplication::screens().size(), 1);
    // Onto the monitor left, against its right edge, still standing on the bottom, and stored.
    QTRY_COMPARE(onTheServer(), QRect(960 - 360, 680, 360, 400));
    QTRY_COMPARE(stored(), QRectF(600, 680, 360, 400));
    QCOMPARE(xrandr({"--delmonitor", "LEFT"}), 0);
}

QTEST_MAIN(TestX11Displays)
#include "test_x11_displays.moc"
