// The pet on a HiDPI X11 desktop (QT_SCALE_FACTOR=2 on Xvfb + openbox: a 960 x 540 desktop of
// 2 x 2 pixels): a place remembered on the 1920 x 1080 desktop is on no display now, so the pet
// starts standing on the work area; it is drawn from pictures at the screen's own pixels, its
// shapes are scaled to them, and its panel and menu are whole on the screen.
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "core/window/window_position_store.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "platform/preference_store.h"
#include "support/pet_on_desktop.h"
#include "support/x11_probe.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace tamora;
using tamora::test::PetOnDesktop;
using tamora::test::X11Probe;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

class TestX11HiDpi final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void petIsSharpAndWholeOnTheScreen();
};

void TestX11HiDpi::petIsSharpAndWholeOnTheScreen() {
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(screen, QRect(0, 0, 960, 540));
    // A clip drawn at 300 px, as clips from the cloud are (a 120 px disc at the 150 px pet size).
    PetOnDesktop pet({.pictureSide = 300});
    // Where the pet stood on the desktop at scale factor 1.
    QVERIFY(pet.prefs().store().apply({{WindowPrefKeys::left, 1560.0}, {WindowPrefKeys::top, 680.0},
                                       {WindowPrefKeys::width, 360.0}, {WindowPrefKeys::height, 400.0},
                                       {WindowPrefKeys::displaySignature, QStringLiteral("screen|1920x1080@0x0")}}));
    QVERIFY(pet.start());
    TamoraApp& app = pet.app();
    DesktopPetShell* shell = pet.shell();
    // Standing on the bottom of the work area at its right edge, not centred in mid-air.
    QTRY_COMPARE(app.geometry(), QRect(960 - 360, 540 - 400, 360, 400));
    X11Probe x;
    const std::uint32_t id = pet.windowId();
    QTRY_COMPARE(x.geometry(id), QRect(1200, 280, 720, 800));

    // Sharp: the clip's pictures are kept at the screen's pixels (the disc is 240 of them, not
    // 120 scaled up).
    auto* clip = qobject_cast<ControlledAnimatedImage*>(shell->sprite()->clipView());
    QVERIFY(clip);
    QTRY_VERIFY(clip->currentImage().height() >= 238);
    // The shapes the X server holds are in its pixels: the pet's body takes the mouse and is
    // drawn, the window's corner does neither.
    QTRY_VERIFY(shell->clickThroughStarted());
    QTRY_VERIFY(x.shape(id, X11Probe::Shape::input).contains(QPoint(2 * 180, 2 * (400 - 75))));
    QVERIFY(!x.shape(id, X11Probe::Shape::input).contains(QPoint(2 * 10, 2 * 10)));
    QTRY_VERIFY(x.shape(id, X11Probe::Shape::bounding).contains(QPoint(2 * 180, 2 * (400 - 75))));
    QVERIFY(!x.shape(id, X11Probe::Shape::bounding).contains(QPoint(2 * 10, 2 * 10)));
    // The drawn outline follows the screen's pixels, not steps of two (whole logical pixels).
    const auto oddEdge = [&] {
        for (const QRect& r : x.shape(id, X11Probe::Shape::bounding)) {
            if (r.left() % 2 != 0 || (r.right() + 1) % 2 != 0) return true;
        }
        return false;
    };
    QTRY_VERIFY(oddEdge());

    // The panel and the menu open whole on the small screen.
    const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    shell->showHud();
    QTRY_VERIFY(screen.contains(onScreen(shell->hud()->panel())));
    shell->closeHud();
    awaitBlocking(shell->openContextMenu());
    QTRY_VERIFY(shell->menu()->isVisible());
    QTRY_VERIFY(screen.contains(onScreen(shell->menu())));
    awaitBlocking(shell->closeContextMenu());
    QTRY_COMPARE(app.geometry(), QRect(600, 140, 360, 400));
}

int main(int argc, char* argv[]) {
    // Twice the pixels per logical pixel (Xft.dpi 192 gives the same ratio on its own).
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestX11HiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_x11_hidpi.moc"
