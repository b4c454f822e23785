// The real root window under X11 with a window manager: its two personalities as the window
// manager sees them, and mouse pass-through as the X server applies it.
#include "core/app/app_scope.h"
#include "app/widgets/tamora_app.h"
#include "core/network/login_token_source.h"
#include "app/widgets/native_window_setup.h"
#include "core/window/window_controller.h"
#include "core/window/window_mouse_events.h"
#include "platform/desktop_platform.h"
#include "support/temp_prefs.h"

#include <QMouseEvent>
#include <QProcess>
#include <QWidget>
#include <QtTest>

using namespace tamora;
using tamora::test::TempPrefs;

namespace {

// A program that cannot start or says nothing gives an empty string, and one still running after
// 10 seconds gives what it has printed so far. Callers therefore search the text and never see an
// exit code; error output is merged into it.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The widget must already have its native window, because windowHandle() is null before that. Both
// property readers are called after the window has been shown.
QString wmState(const QWidget& w) {
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w.windowHandle()->winId()),
                                         QStringLiteral("_NET_WM_STATE")});
}

// The window manager's frame around the window: "left, right, top, bottom".
QString frameExtents(const QWidget& w) {
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w.windowHandle()->winId()),
                                                      QStringLiteral("_NET_FRAME_EXTENTS")});
    // xprop prints "NAME(TYPE) = values" for a property that is set and a line without "=" for one
    // that is not. An empty result thus means "no extents known", which differs from the "0, 0, 0,
    // 0" of a frameless window.
    const qsizetype eq = out.indexOf(u'=');
    return eq < 0 ? QString() : out.mid(eq + 1).trimmed();
}

// Takes screen coordinates and moves the real pointer, so the X server itself picks the window
// that gets the press. An event sent straight to a widget would skip the pass-through being
// tested.
void clickAt(const QPoint& p) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
}

// A plain top-level window that counts the presses it receives.
class ClickTarget final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Qt's X11 integration keeps a D-Bus connection whose buffers outlive the test on purpose.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

std::shared_ptr<LoginTokenSource> signedOut() {
    return std::make_shared<NoLoginTokenSource>();
}

StoredPetState storedPet() {
    return StoredPetState{Pet::defaultPet(), PetStats::defaults(), std::nullopt};
}

} // namespace

class TestX11PetWindow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void startsAsThePetWindowWithoutAFrame();
    void switchesPersonalitiesBothWays();
    void clicksPassThroughWhileIgnoring();

private:
    std::unique_ptr<TempPrefs> m_prefs;
    std::unique_ptr<WindowController> m_controller;
};

void TestX11PetWindow::init() {
    m_prefs = std::make_unique<TempPrefs>();
    m_controller = std::make_unique<WindowController>(m_prefs->store());
    WindowController::setInstanceForTesting(m_controller.get());
}

// Takes down in the reverse order of init(): the global instance is cleared before its controller
// dies, and the controller goes before the preferences whose store it was built on.
void TestX11PetWindow::cleanup() {
    WindowController::setInstanceForTesting(nullptr);
    m_controller.reset();
    m_prefs.reset();
}

// At 200 % the window is 360 × 550, against 360 × 400 at 100 % in the next test, so the scale
// changes the height and not the width. Its expected top left corner is (1560, 530).
void TestX11PetWindow::startsAsThePetWindowWithoutAFrame() {
    AppScope scope(AppScopeOverrides{.repository = &m_prefs->repository(), .loginTokenSource = signedOut(), .initialScalePercent = 200,
                                     .storedPet = storedPet()});
    TamoraApp app(scope);
    prepareAndShowWindow(true, 200);
    QTRY_VERIFY(app.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QCOMPARE(app.size(), QSize(360, 550));
    // Nothing remembered yet: standing on the bottom of the 1920 x 1080 screen at its right edge.
    QTRY_COMPARE(app.geometry(), QRect(1920 - 360, 1080 - 550, 360, 550));
    // The window manager sets these properties in its own time, so they are polled; the widget's
    // own attributes below can be read at once.
    QTRY_COMPARE(frameExtents(app), QStringLiteral("0, 0, 0, 0"));
    QTRY_VERIFY(wmState(app).contains(u"_NET_WM_STATE_ABOVE"));
    QTRY_VERIFY(wmState(app).contains(u"_NET_WM_STATE_SKIP_TASKBAR"));
    QVERIFY(app.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!app.autoFillBackground());
}

void TestX11PetWindow::switchesPersonalitiesBothWays() {
    AppScope scope(AppScopeOverrides{.repository = &m_prefs->repository(), .loginTokenSource = signedOut()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible()); // shown once the window is ready, after this event-loop turn
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QCOMPARE(app.size(), QSize(480, 760));
    // Missing extents would also differ from the zeros, so the string must be non-empty too before
    // it counts as a real frame.
    QTRY_VERIFY(frameExtents(app) != QStringLiteral("0, 0, 0, 0") && !frameExtents(app).isEmpty());
    QVERIFY(!wmState(app).contains(u"_NET_WM_STATE_SKIP_TASKBAR"));

    scope.appModeProvider().enterPetMode();
    QTRY_VERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE(frameExtents(app), QStringLiteral("0, 0, 0, 0"));
    QTRY_VERIFY(wmState(app).contains(u"_NET_WM_STATE_ABOVE"));
    QTRY_VERIFY(wmState(app).contains(u"_NET_WM_STATE_SKIP_TASKBAR"));
    QCOMPARE(app.size(), QSize(360, 400));
    QCOMPARE(app.shownMode(), AppMode::pet);

    // The way back must undo each thing pet mode set: the missing frame, the two window states,
    // the size and the transparent background.
    scope.appModeProvider().enterHomeMode();
    QTRY_VERIFY(app.isVisible());
    QTRY_VERIFY(frameExtents(app) != QStringLiteral("0, 0, 0, 0") && !frameExtents(app).isEmpty());
    QTRY_VERIFY(!wmState(app).contains(u"_NET_WM_STATE_ABOVE"));
    QTRY_VERIFY(!wmState(app).contains(u"_NET_WM_STATE_SKIP_TASKBAR"));
    QCOMPARE(app.size(), QSize(480, 760));
    QVERIFY(app.autoFillBackground()); // opaque again
    QCOMPARE(app.windowTitle(), QStringLiteral("Tamora赛博陪伴"));
}

void TestX11PetWindow::clicksPassThroughWhileIgnoring() {
    ClickTarget below;
    below.setGeometry(0, 0, 1200, 900);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below));

    // The pet window's native side alone, without a pet shell deciding pass-through on its own.
    ClickTarget pet;
    attachWindowController(pet, *std::make_unique<AppScope>(AppScopeOverrides{.repository = &m_prefs->repository(), .loginTokenSource = signedOut()}));
    prepareAndShowWindow(true, 100);
    QTRY_VERIFY(pet.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&pet));
    // The pet has to lie over the lower window, which spans 1200 × 900 from the screen's corner,
    // so that one point can hit either of them.
    pet.move(300, 200);
    QTRY_COMPARE(pet.geometry().topLeft(), QPoint(300, 200));
    // This is (480, 400), the middle of a 360 × 400 pet window at (300, 200).
    const QPoint inside(300 + 180, 200 + 200);

    clickAt(inside);
    QTRY_COMPARE(pet.presses, 1);
    QCOMPARE(below.presses, 0);

    // Both counters are checked after each click, so a press that reached the wrong window, or
    // both, fails the test. The short wait gives the X server time to apply the change, for which
    // there is nothing to poll here.
    setWindowIgnoreMouseEvents(true);
    QTest::qWait(200);
    clickAt(inside);
    QTRY_COMPARE(below.presses, 1);
    QCOMPARE(pet.presses, 1);

    setWindowIgnoreMouseEvents(false);
    QTest::qWait(200);
    clickAt(inside);
    QTRY_COMPARE(pet.presses, 2);
    QCOMPARE(below.presses, 1);
    QVERIFY(pet.isVisible()); // toggled on the live window, never hidden
}

QTEST_MAIN(TestX11PetWindow)
#include "test_x11_pet_window.moc"
