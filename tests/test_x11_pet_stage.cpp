// The pet stage in the real root window under X11: with a stored pet the window is the pet
// window showing the pet, a click on a transparent corner reaches the window below, and the
// pointer resting on the pet opens the panel; grown over the whole screen ("giant"), the pet still
// takes clicks only on itself.
#include "core/app/app_scope.h"
#include "app/widgets/tamora_app.h"
#include "core/network/login_token_source.h"
#include "app/widgets/native_window_setup.h"
#include "core/window/click_through_controller.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/special_actions/special_action_controller.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/desktop_pet/widgets/pet_context_menu.h"
#include "base/await_blocking.h"
#include "support/pet_on_desktop.h"
#include "support/x11_probe.h"

#include <QApplication>
#include <QLineEdit>

#include <QMouseEvent>
#include <QProcess>
#include <QtTest>

// The session bus connection of the tray probe lives until exit; it is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

using namespace tamora;
using tamora::test::PetOnDesktop;
using tamora::test::X11Probe;

namespace {
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void pointerTo(const QPoint& p, bool click) {
    QStringList args{"mousemove", QString::number(p.x()), QString::number(p.y())};
    if (click) args << "click" << "1";
    run("xdotool", args);
}

// Counts the presses the X server delivers to one top-level window (any of its widgets).
class PressCounter final : public QObject {
public:
    explicit PressCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PressCounter() override { qApp->removeEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched == m_window.windowHandle()) ++presses;
        return false;
    }

private:
    QWidget& m_window;
};

} // namespace

class TestX11PetStage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void petStageOnTheRealDesktop();
    void keyboardStaysWhereTheUserTypes();
    void menuAndPanelStayWholeOnTheDisplayAtItsEdge();
};

void TestX11PetStage::petStageOnTheRealDesktop() {
    QWidget below;
    below.setWindowTitle("below");
    below.setGeometry(0, 0, 1200, 900);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below));
    PressCounter belowPresses(below);

    PetOnDesktop pet;
    QVERIFY(pet.start());
    TamoraApp& app = pet.app();
    auto* shell = pet.shell();
    QVERIFY(shell);
    QCOMPARE(app.shownMode(), AppMode::pet);
    QTRY_COMPARE(app.size(), QSize(360, 400));
    // The pet personality: frameless, on top, off the taskbar, see-through.
    QVERIFY(app.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(app.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(app.testAttribute(Qt::WA_TranslucentBackground));
    QTRY_VERIFY(run("xprop", {"-id", QString::number(app.windowHandle()->winId()), "_NET_WM_STATE"})
                    .contains("_NET_WM_STATE_ABOVE"));
    QVERIFY(shell->sprite()->clipView() != nullptr);

    app.move(300, 200);
    QTRY_COMPARE(app.geometry().topLeft(), QPoint(300, 200));
    QTRY_VERIFY(shell->clickThroughStarted());
    PressCounter petPresses(app);
    QTest::qWait(300);

    // The top-left corner of the pet window is transparent: the click goes to the window below.
    pointerTo(QPoint(300 + 10, 200 + 10), true);
    QTRY_COMPARE(belowPresses.presses, 1);
    QCOMPARE(petPresses.presses, 0);
    QVERIFY(!shell->hudOpen());
    // The X server does the hit test with the window's input shape: nothing polls the cursor.
    QVERIFY(ClickThroughController::usesInputShape());
    QVERIFY(!shell->clickThrough().polling());

    // Resting on the pet: the window takes the mouse there and the panel opens.
    const QPoint body(300 + 180, 200 + 400 - 75);
    pointerTo(body + QPoint(-5, 0), false);
    QTest::qWait(200);
    pointerTo(body, false);
    QTRY_VERIFY_WITH_TIMEOUT(shell->hudOpen(), 5000);
    QVERIFY(!shell->bubbleVisible());

    // Leaving the pet closes it again after the delay.
    pointerTo(QPoint(1000, 800), false);
    QTRY_VERIFY_WITH_TIMEOUT(!shell->hudOpen(), 5000);

    // A click straight onto the pet, without resting there first, reaches the pet.
    QTRY_VERIFY(!shell->clickThrough().forceInteractive());
    PressCounter onPet(app);
    pointerTo(body + QPoint(0, 10), true);
    QTRY_COMPARE(onPet.presses, 1);
    QCOMPARE(belowPresses.presses, 1);
    pointerTo(QPoint(1000, 800), false);

    // Giant: the window covers the work area with the pet at its bottom centre. Where the pet
    // stood in the small window is now transparent and lets the click through; the pet itself
    // (feet at the bottom of the 1920 x 1080 screen) takes it.
    GiantAction giant;
    giant.run();
    QVERIFY(giant.running());
    QTRY_COMPARE(app.geometry(), QRect(0, 0, 1920, 1080));
    QTest::qWait(600); // a capture of the pet at its new place
    const int before = belowPresses.presses;
    pointerTo(QPoint(180, 325), false); // resting there first: the poll has time to decide
    QTest::qWait(200);
    pointerTo(QPoint(180, 325), true);
    QTRY_COMPARE(belowPresses.presses, before + 1);
    QVERIFY(!shell->hudOpen());
    const QPoint giantBody(960, 1080 - 75);
    pointerTo(giantBody + QPoint(-5, 0), false);
    QTest::qWait(200);
    pointerTo(giantBody, true);
    QTRY_VERIFY_WITH_TIMEOUT(shell->hudOpen(), 5000);
    QCOMPARE(belowPresses.presses, before + 1);
    giant.dispose();
}

void TestX11PetStage::keyboardStaysWhereTheUserTypes() {
    QLineEdit editor;
    editor.setGeometry(0, 0, 600, 300);
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));

    PetOnDesktop pet;
    QVERIFY(pet.start());
    DesktopPetShell* shell = pet.shell();
    pet.app().move(300, 200);
    QTRY_COMPARE(pet.app().geometry().topLeft(), QPoint(300, 200));
    QTRY_VERIFY(shell->clickThroughStarted());
    X11Probe x;
    const auto window = pet.windowId();
    // The window manager is told not to give the pet the keyboard (WM_HINTS input = False).
    QTRY_VERIFY(!x.acceptsFocus(window));

    // A click on the pet's body opens its panel and leaves the keyboard with the editor.
    const QPoint body(300 + 180, 200 + 400 - 75);
    pointerTo(body + QPoint(-5, 0), false);
    QTest::qWait(200);
    pointerTo(body, true);
    QTRY_VERIFY_WITH_TIMEOUT(shell->hudOpen(), 5000);
    QTest::qWait(300);
    QVERIFY(editor.isActiveWindow());
    run("xdotool", {"type", "ab"});
    QTRY_COMPARE(editor.text(), QStringLiteral("ab"));

    // The right-click menu takes the keyboard while it is open, and gives it back.
    pointerTo(body, false);
    run("xdotool", {"click", "3"});
    QTRY_VERIFY_WITH_TIMEOUT(shell->contextMenuOpen(), 5000);
    QTRY_VERIFY(x.acceptsFocus(window));
    QTRY_VERIFY(pet.app().isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QStringLiteral("pet_context_pet_library"));
    run("xdotool", {"key", "Escape"});
    QTRY_VERIFY(!shell->contextMenuOpen());
    QTRY_VERIFY(!x.acceptsFocus(window));
}

void TestX11PetStage::menuAndPanelStayWholeOnTheDisplayAtItsEdge() {
    PetOnDesktop pet;
    QVERIFY(pet.start());
    DesktopPetShell* shell = pet.shell();
    QTRY_VERIFY(shell->clickThroughStarted());
    // Dragged into the top-left corner: the pet's square is at (0, 0), most of its window above
    // and left of the screen.
    pet.app().move(-105, -250);
    QTRY_COMPARE(pet.app().geometry().topLeft(), QPoint(-105, -250));
    const QRect screen(0, 0, 1920, 1080);
    const auto petOnScreen = [shell] { return shell->mapToGlobal(shell->spriteRect().topLeft().toPoint()); };
    const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    X11Probe x;
    const auto window = [&pet] { return pet.windowId(); };

    // The panel opens below the pet, whole; the window grows round both, the pet stays put.
    shell->showHud();
    QWidget* panel = shell->hud()->panel();
    QTRY_VERIFY(screen.contains(onScreen(panel)));
    QCOMPARE(petOnScreen(), QPoint(0, 0));
    QVERIFY(onScreen(panel).top() >= 150);
    QTRY_VERIFY(x.geometry(window()).contains(onScreen(panel)));
    shell->closeHud();
    QTRY_COMPARE(pet.app().geometry(), QRect(-105, -250, 360, 400)); // exactly where it stood

    // The menu opens beside the pet, every row on the screen (the top one too).
    awaitBlocking(shell->openContextMenu());
    QVERIFY(shell->contextMenuOpen());
    PetContextMenu* menu = shell->menu();
    QTRY_VERIFY(screen.contains(onScreen(menu)));
    QCOMPARE(petOnScreen(), QPoint(0, 0));
    QVERIFY(onScreen(menu).left() >= 150); // beside the pet, not over it
    for (const char* row : {"pet_context_header", "pet_context_close_app"}) {
        auto* button = menu->findChild<QWidget*>(row);
        QVERIFY(button);
        QVERIFY2(screen.contains(onScreen(button)), row);
        QVERIFY2(x.geometry(window()).contains(onScreen(button)), row);
    }
    awaitBlocking(shell->closeContextMenu());
}

QTEST_MAIN(TestX11PetStage)
#include "test_x11_pet_stage.moc"
