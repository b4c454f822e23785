// The pet on native Wayland (a headless weston; the test is a Wayland client): the window cannot
// be placed there, so it degrades honestly: clicks pass through its transparent pixels by the
// surface's input region, nothing walks or stores a position that did not happen, the menu opens
// as a popup instead of growing the window, and the fullscreen switch is not offered.
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/window/fullscreen_avoidance.h"
#include "core/window/window_position_store.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "platform/desktop_platform.h"
#include "platform/preference_store.h"
#include "platform/window_service.h"
#include "support/pet_on_desktop.h"

#include <QWindow>
#include <QtTest>

using namespace tamora;
using tamora::test::PetOnDesktop;

// Qt's Wayland plugin and D-Bus keep a few objects until exit on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libwayland-client.so\nleak:libdbus-1.so\n";
}


class TestWaylandPetWindow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void petDegradesHonestlyOnNativeWayland();
};

void TestWaylandPetWindow::petDegradesHonestlyOnNativeWayland() {
    QVERIFY(QGuiApplication::platformName().startsWith("wayland"));
    qputenv("TAMORA_TEST_IDLE_WALK_MS", "200");
    PetOnDesktop pet({.canWalk = true});
    QVERIFY(pet.start());
    TamoraApp& app = pet.app();
    DesktopPetShell* shell = pet.shell();
    QVERIFY(!windowService().canPlaceWindow());

    // Click-through: the surface's input region is the pet's disc, not the window's corner.
    QVERIFY(desktopPlatform().inputShape);
    QTRY_VERIFY(shell->clickThroughStarted());
    QTRY_VERIFY(!app.windowHandle()->mask().isEmpty());
    QVERIFY(app.windowHandle()->mask().contains(QPoint(180, 400 - 75)));
    QVERIFY(!app.windowHandle()->mask().contains(QPoint(5, 5)));

    // The walk's quiet time passes several times: no walk, and no position is ever stored.
    QTest::qWait(1000);
    QVERIFY(!shell->idleWalk().walking());
    pet.controller().savePosition();
    QVERIFY(!pet.prefs().store().get(WindowPrefKeys::left));
    QVERIFY(!pet.prefs().store().get(WindowPrefKeys::displaySignature));

    // The menu opens as a popup beside the pet; the window keeps its size.
    awaitBlocking(shell->openContextMenu());
    QVERIFY(shell->contextMenuOpen());
    QVERIFY(shell->menu()->isWindow());
    QCOMPARE(shell->menu()->windowType(), Qt::Popup);
    QTRY_VERIFY(shell->menu()->isVisible());
    QVERIFY(!shell->contextMenuBoundsActive());
    QCOMPARE(app.size(), QSize(360, 400));
    // Closed by the popup itself (as by a click outside it): the pet's state follows.
    shell->menu()->hide();
    QTRY_VERIFY(!shell->contextMenuOpen());

    // No fullscreen window can be told here, so the tray does not offer the switch.
    QVERIFY(!pet.scope().fullscreenAvoidanceProvider().monitorSupported());
    qunsetenv("TAMORA_TEST_IDLE_WALK_MS");
}

QTEST_MAIN(TestWaylandPetWindow)
#include "test_wayland_pet_window.moc"
