// The pet window as a citizen of a real X11 desktop (Xvfb + openbox): on every workspace, out
// of the way of a fullscreen window (made here, or another program's that ends), brought back
// from off-screen, and walking only as far as the screen goes.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/asset_paths.h"
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/network/login_token_source.h"
#include "core/window/fullscreen_avoidance.h"
#include "core/window/window_controller.h"
#include "core/window/window_position_store.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/tray/app_menu.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/qt/widgets/xcb_fullscreen_monitor.h"
#include "support/temp_prefs.h"
#include "support/x11_probe.h"

#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <QtTest>

using namespace tamora;
using tamora::test::TempPrefs;
using tamora::test::X11Probe;

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString windowId(const QWidget& w) {
    return QString::number(w.windowHandle()->winId());
}

QString xprop(const QWidget& w, const char* name) {
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(w), QString::fromLatin1(name)});
}

// Mapped and shown by the window manager on the current workspace.
bool viewable(const QWidget& w) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId(w)}).contains(u"IsViewable");
}

QString currentDesktop() {
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CURRENT_DESKTOP")}).section(u'=', 1).trimmed();
}

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// The pet's clip is playing (an animated image stepping, or a video player playing).
bool clipRunning(const DesktopPetShell& shell) {
    QWidget* view = shell.sprite()->clipView();
    if (auto* image = qobject_cast<ControlledAnimatedImage*>(view)) return image->stepping();
    if (auto* video = qobject_cast<VideoSprite*>(view)) return video->activePlayer() && video->activePlayer()->isPlaying();
    return false;
}

StoredPetState storedPet() {
    Pet pet = Pet::defaultPet();
    pet.id = QStringLiteral("pet-1"); // a real pet: "显示桌宠" keeps it instead of loading one
    pet.generatedAssetPaths[QStringLiteral("idle")] = assetPath(QStringLiteral("assets/pets/common/idle.gif"));
    // It can walk (pets without a walk clip fall asleep instead).
    pet.generatedAssetPaths[QStringLiteral("walk_left")] = pet.generatedAssetPaths[QStringLiteral("idle")];
    return StoredPetState{pet, PetStats::defaults(), std::nullopt};
}

} // namespace

class TestX11DesktopCitizen final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void petIsOnEveryWorkspace();
    void petStepsAsideForFullscreenWindows();
    void userHiddenPetAndShowPetWinOverFullscreen();
    void lostPetIsBroughtBack();
    void walkEndsOnTheScreenWhereItIsSaved();
    void petComesBackWhenTheFullscreenWindowIsGone();

private:
    // The app in pet mode at `scale`, shown and exposed.
    void startPet(int scale = 100);

    std::unique_ptr<TempPrefs> m_prefs;
    std::unique_ptr<WindowController> m_controller;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<TamoraApp> m_app;
    PlatformServices m_saved;
};

void TestX11DesktopCitizen::init() {
    m_prefs = std::make_unique<TempPrefs>();
    m_controller = std::make_unique<WindowController>(m_prefs->store());
    WindowController::setInstanceForTesting(m_controller.get());
    m_saved = platformServices();
    platformServices().preferences = [this]() -> PreferenceStore& { return m_prefs->store(); };
    platformServices().createFullscreenMonitor = [] { return std::make_unique<XcbFullscreenMonitor>(); };
}

void TestX11DesktopCitizen::cleanup() {
    qunsetenv("TAMORA_TEST_IDLE_WALK_MS");
    m_app.reset();
    m_scope.reset();
    platformServices() = m_saved;
    WindowController::setInstanceForTesting(nullptr);
    m_controller.reset();
    m_prefs.reset();
}

void TestX11DesktopCitizen::startPet(int scale) {
    m_scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = &m_prefs->repository(),
                                                           .loginTokenSource = std::make_shared<NoLoginTokenSource>(),
                                                           .initialScalePercent = scale,
                                                           .storedPet = storedPet()});
    m_app = std::make_unique<TamoraApp>(*m_scope);
    prepareAndShowWindow(true, scale);
    QTRY_VERIFY(m_app->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    QTRY_VERIFY(viewable(*m_app));
}

void TestX11DesktopCitizen::petIsOnEveryWorkspace() {
    run(QStringLiteral("wmctrl"), {QStringLiteral("-n"), QStringLiteral("2")});
    QTRY_COMPARE(run(QStringLiteral("wmctrl"), {QStringLiteral("-d")}).trimmed().split(u'\n').size(), 2);
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    QTRY_COMPARE(currentDesktop(), QStringLiteral("0"));

    QWidget other; // an ordinary window: it stays on its workspace
    other.setGeometry(100, 100, 300, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    startPet();
    QTRY_VERIFY(xprop(*m_app, "_NET_WM_DESKTOP").contains(u"4294967295"));
    // The sticky state too, where the window manager knows it (openbox keeps it in the desktop).
    if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")}).contains(u"_NET_WM_STATE_STICKY")) {
        QTRY_VERIFY(xprop(*m_app, "_NET_WM_STATE").contains(u"_NET_WM_STATE_STICKY"));
    }

    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    QTRY_COMPARE(currentDesktop(), QStringLiteral("1"));
    QTRY_VERIFY(!viewable(other));
    QVERIFY(viewable(*m_app));

    // Hidden and shown again (the tray's hide and show): still on every workspace.
    m_app->hide();
    QTRY_VERIFY(!viewable(*m_app));
    m_app->show();
    QTRY_VERIFY(viewable(*m_app));
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    QTRY_COMPARE(currentDesktop(), QStringLiteral("0"));
    QTRY_VERIFY(viewable(other));
    QVERIFY(viewable(*m_app));

    // The main window lives on one workspace like any other.
    m_scope->appModeProvider().enterHomeMode();
    QTRY_COMPARE(m_app->size(), QSize(480, 760));
    QTRY_VERIFY(!xprop(*m_app, "_NET_WM_STATE").contains(u"_NET_WM_STATE_STICKY"));
    QTRY_VERIFY(!xprop(*m_app, "_NET_WM_DESKTOP").contains(u"4294967295"));
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
    QTRY_COMPARE(currentDesktop(), QStringLiteral("1"));
    QTRY_VERIFY(!viewable(*m_app));
    run(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
    QTRY_COMPARE(currentDesktop(), QStringLiteral("0"));
}

void TestX11DesktopCitizen::petStepsAsideForFullscreenWindows() {
    startPet();
    FullscreenAvoidance& avoidance = m_scope->fullscreenAvoidanceProvider();
    QVERIFY(avoidance.monitorSupported());
    auto* shell = qobject_cast<DesktopPetShell*>(m_app->currentShell());
    QVERIFY(shell);
    QTRY_VERIFY(clipRunning(*shell));
    QTest::qWait(500);
    const QRect where = m_app->geometry();
    const QByteArray storedBefore = m_prefs->readFile().isEmpty() ? QByteArray("{}") : m_prefs->readFile();

    QWidget game;
    game.setWindowTitle(QStringLiteral("game"));
    game.showFullScreen();
    game.activateWindow();
    QTRY_VERIFY(xprop(game, "_NET_WM_STATE").contains(u"_NET_WM_STATE_FULLSCREEN"));
    QTRY_VERIFY(!m_app->isVisible());
    QVERIFY(avoidance.hidingPet());
    QVERIFY(shell->suspended()); // clips, captures and timers rest
    QVERIFY(!shell->idleWalk().waiting());
    QVERIFY(!clipRunning(*shell));

    // The fullscreen window leaves: the pet comes back where it was.
    game.hide();
    QTRY_VERIFY(m_app->isVisible());
    QTRY_VERIFY(viewable(*m_app));
    QVERIFY(!avoidance.hidingPet());
    QVERIFY(!shell->suspended());
    QTRY_VERIFY(clipRunning(*shell));
    QTRY_COMPARE(m_app->geometry(), where);

    // It comes back too when the fullscreen window loses the focus to another window.
    game.showFullScreen();
    game.activateWindow();
    QTRY_VERIFY(!m_app->isVisible());
    QWidget editor;
    editor.setGeometry(50, 50, 400, 300);
    editor.show();
    editor.activateWindow();
    QTRY_VERIFY(m_app->isVisible());
    QTRY_VERIFY(viewable(*m_app));
    QTest::qWait(300);
    QVERIFY(editor.isActiveWindow()); // the pet comes back without taking the focus

    // Turned off in the tray, the pet stays on top of fullscreen windows.
    QVERIFY(avoidance.setEnabled(false));
    game.activateWindow();
    QTRY_VERIFY(xprop(game, "_NET_WM_STATE").contains(u"_NET_WM_STATE_FULLSCREEN"));
    QTest::qWait(300);
    QVERIFY(m_app->isVisible());
    QVERIFY(avoidance.setEnabled(true));
    QTRY_VERIFY(!m_app->isVisible());
    game.hide();
    QTRY_VERIFY(m_app->isVisible());

    // The hiding itself was never stored (only the choice was).
    m_prefs->store().remove(DesktopPrefKeys::hideOnFullscreen);
    QCOMPARE(m_prefs->readFile(), storedBefore);
}

void TestX11DesktopCitizen::userHiddenPetAndShowPetWinOverFullscreen() {
    startPet();
    FullscreenAvoidance& avoidance = m_scope->fullscreenAvoidanceProvider();

    QTest::qWait(300);
    const QRect where = m_app->geometry();
    // Hidden by the user: the fullscreen window coming and going leaves it hidden.
    awaitBlocking(handleAppMenuAction(*m_scope, AppMenuAction::hidePet));
    QTRY_VERIFY(!m_app->isVisible());
    QWidget game;
    game.showFullScreen();
    game.activateWindow();
    QTRY_VERIFY(xprop(game, "_NET_WM_STATE").contains(u"_NET_WM_STATE_FULLSCREEN"));
    QTest::qWait(200);
    game.hide();
    QTest::qWait(500);
    QVERIFY(!m_app->isVisible());
    QVERIFY(!avoidance.hidingPet());

    // "显示桌宠" while a fullscreen window is active shows the pet and keeps it for that window.
    game.showFullScreen();
    game.activateWindow();
    QTRY_VERIFY(xprop(game, "_NET_WM_STATE").contains(u"_NET_WM_STATE_FULLSCREEN"));
    QTest::qWait(200);
    awaitBlocking(handleAppMenuAction(*m_scope, AppMenuAction::showPet));
    QTRY_VERIFY(m_app->isVisible());
    QTRY_COMPARE(m_app->geometry(), where);
    game.activateWindow();
    QTest::qWait(500);
    QVERIFY(m_app->isVisible());
    QVERIFY(!avoidance.hidingPet());

    // Another fullscreen window hides it again.
    QWidget video;
    video.showFullScreen();
    video.activateWindow();
    QTRY_VERIFY(!m_app->isVisible());
    video.hide();
    game.hide();
    QTRY_VERIFY(m_app->isVisible());
}

void TestX11DesktopCitizen::lostPetIsBroughtBack() {
    startPet(150);
    // Flung far off-screen (and remembered there), then hidden by the user.
    m_app->move(-3000, -3000);
    QTRY_COMPARE(m_app->pos(), QPoint(-3000, -3000));
    m_controller->savePosition();
    awaitBlocking(handleAppMenuAction(*m_scope, AppMenuAction::hidePet));
    QTRY_VERIFY(!m_app->isVisible());

    awaitBlocking(handleAppMenuAction(*m_scope, AppMenuAction::rescuePet));
    // Where a first start puts it: the bottom of the primary work area at its right edge, at
    // the current scale (150 %: 360 × 475).
    QTRY_VERIFY(m_app->isVisible());
    QTRY_COMPARE(m_app->geometry(), QRect(1920 - 360, 1080 - 475, 360, 475));
    QTRY_VERIFY(viewable(*m_app));
    QVERIFY(m_scope->desktopPetVisibilityProvider().state());
    PreferenceStore& prefs = m_prefs->store();
    QCOMPARE(prefs.get(WindowPrefKeys::left), std::optional<PrefValue>(1560.0));
    QCOMPARE(prefs.get(WindowPrefKeys::top), std::optional<PrefValue>(605.0));
}

void TestX11DesktopCitizen::walkEndsOnTheScreenWhereItIsSaved() {
    // Left in mid-air near the left edge; the quiet minute before a walk shortened.
    PreferenceStore& prefs = m_prefs->store();
    QVERIFY(prefs.apply({{WindowPrefKeys::left, 60.0}, {WindowPrefKeys::top, 300.0},
                         {WindowPrefKeys::width, 360.0}, {WindowPrefKeys::height, 400.0}}));
    qputenv("TAMORA_TEST_IDLE_WALK_MS", "300");
    startPet();
    QTRY_COMPARE(m_app->geometry().topLeft(), QPoint(60, 300));
    auto* shell = qobject_cast<DesktopPetShell*>(m_app->currentShell());
    QTRY_VERIFY(shell->idleWalk().walking());
    QTRY_VERIFY_WITH_TIMEOUT(!shell->idleWalk().walking(), 10000);
    // The window stops at the screen's edge (not 105 px past it, where a window manager would
    // stop it anyway), standing on the bottom of the screen; the X server has it exactly where
    // the position was saved.
    X11Probe x;
    const auto id = static_cast<std::uint32_t>(m_app->windowHandle()->winId());
    QTRY_COMPARE(x.geometry(id), QRect(0, 1080 - 400, 360, 400));
    QCOMPARE(prefs.get(WindowPrefKeys::left), std::optional<PrefValue>(0.0));
    QCOMPARE(prefs.get(WindowPrefKeys::top), std::optional<PrefValue>(680.0));
}

void TestX11DesktopCitizen::petComesBackWhenTheFullscreenWindowIsGone() {
    startPet();
    const QRect where = m_app->geometry();
    // Another program's window, the only other one, goes fullscreen; then the program ends. The
    // window manager has no window left to activate and leaves _NET_ACTIVE_WINDOW naming the
    // destroyed one.
    QProcess game;
    game.start("xlogo", {"-name", "fullscreen-game"});
    QVERIFY(game.waitForStarted());
    QString id;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(id = run("xdotool", {"search", "--name", "fullscreen-game"}).trimmed().section(u'\n', 0, 0)).isEmpty(), 10000);
    run("wmctrl", {"-i", "-r", id, "-b", "add,fullscreen"});
    run("wmctrl", {"-i", "-a", id});
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->isVisible(), 5000);
    game.kill();
    QVERIFY(game.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->isVisible(), 5000);
    QTRY_VERIFY(viewable(*m_app));
    QTRY_COMPARE(m_app->geometry(), where);
    QVERIFY(run("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).contains(QString::number(id.toULongLong(), 16)));
}

QTEST_MAIN(TestX11DesktopCitizen)
#include "test_x11_desktop_citizen.moc"
