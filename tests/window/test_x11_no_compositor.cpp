// The pet window on a desktop without a compositor (Xvfb + openbox) and with one started and
// stopped while it runs (picom, xrender): a pixel inside the window's see-through corner shows
// the same as the desktop beside it in both; the pet, its menu and its panel are drawn, and
// nothing else of the window is.
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "platform/desktop_platform.h"
#include "platform/window_visible_shape.h"
#include "support/pet_on_desktop.h"
#include "support/x11_probe.h"

#include <QProcess>
#include <QWindow>
#include <QtTest>

using namespace tamora;
using tamora::test::PetOnDesktop;
using tamora::test::X11Probe;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {
const QColor kDesktop(40, 120, 200);
const QColor kPet(230, 150, 90); // the disc of PetOnDesktop

// The colour the screen shows at `at` (root coordinates).
QColor screenAt(const X11Probe& x, const QPoint& at) {
    const QImage image = x.grab(QRect(at, QSize(1, 1)));
    return image.isNull() ? QColor() : QColor(image.pixel(0, 0));
}

bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}
} // namespace

class TestX11NoCompositor final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void desktopShowsAroundThePetWithAndWithoutACompositor();
};

void TestX11NoCompositor::desktopShowsAroundThePetWithAndWithoutACompositor() {
    QProcess::execute("xsetroot", {"-solid", kDesktop.name()});
    PetOnDesktop pet;
    QVERIFY(pet.start());
    TamoraApp& app = pet.app();
    DesktopPetShell* shell = pet.shell();
    app.move(300, 200);
    QTRY_COMPARE(app.geometry().topLeft(), QPoint(300, 200));
    QTRY_VERIFY(shell->clickThroughStarted());
    WindowVisibleShape* visible = desktopPlatform().visibleShape;
    QVERIFY(visible);
    QVERIFY(visible->needed());

    X11Probe x;
    const std::uint32_t id = pet.windowId();
    const QPoint corner(300 + 5, 200 + 5);
    const QPoint beside(300 - 10, 200 + 5);
    const QPoint body(300 + 180, 200 + 400 - 75);
    // No compositor: the window is only the pet (and its bubble); the desktop shows around it.
    QTRY_VERIFY(near(screenAt(x, corner), kDesktop));
    QVERIFY(near(screenAt(x, beside), kDesktop));
    QTRY_VERIFY(near(screenAt(x, body), kPet));
    QVERIFY(!x.shape(id, X11Probe::Shape::bounding).contains(QPoint(5, 5)));

    // The menu and the panel are drawn too, and only them.
    awaitBlocking(shell->openContextMenu());
    QTRY_COMPARE(app.size(), QSize(1090, 700));
    PetContextMenu* menu = shell->menu();
    const QPoint menuMiddle = menu->mapToGlobal(menu->rect().center());
    QTRY_VERIFY(!near(screenAt(x, menuMiddle), kDesktop));
    QVERIFY(near(screenAt(x, QPoint(320, 230)), kDesktop)); // in the enlarged window, beside the pet
    awaitBlocking(shell->closeContextMenu());
    QTRY_COMPARE(app.size(), QSize(360, 400));
    shell->showHud();
    QWidget* panel = shell->hud()->panel();
    QTRY_VERIFY(!near(screenAt(x, panel->mapToGlobal(panel->rect().center())), kDesktop));
    shell->closeHud();
    QTRY_VERIFY(near(screenAt(x, panel->mapToGlobal(panel->rect().center())), kDesktop));

    // A compositor starts: the window is blended by it, whole, and still shows the desktop.
    QProcess picom;
    picom.start("picom", {"--backend", "xrender", "--config", "/dev/null", "--no-fading-openclose"});
    QVERIFY(picom.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!visible->needed(), 10000);
    QTRY_COMPARE(x.shape(id, X11Probe::Shape::bounding), QRegion(0, 0, 360, 400));
    // (picom paints a desktop without a root picture grey: the corner shows what is beside it.)
    QTRY_VERIFY_WITH_TIMEOUT(near(screenAt(x, corner), screenAt(x, beside)), 10000);
    QTRY_VERIFY(near(screenAt(x, body), kPet));

    // It stops: the shape comes back.
    picom.terminate();
    QVERIFY(picom.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(visible->needed(), 10000);
    QTRY_VERIFY(!x.shape(id, X11Probe::Shape::bounding).contains(QPoint(5, 5)));
    QTRY_VERIFY(near(screenAt(x, corner), kDesktop));
}

QTEST_MAIN(TestX11NoCompositor)
#include "test_x11_no_compositor.moc"
