// Remembered pet positions against a real preference file and fake displays.
#include "core/window/window_controller.h"
#include "core/window/window_position_store.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"

#include <QtTest>

// Checks how the pet's place is written to the preferences and found again when displays have
// changed, shrunk or gone. A position is stored as four bounds plus a text signature of its
// display. The first tests cover that text, the next ones the rule that picks a place from stored
// bounds and a display list. The last ones run save and restore through a fake desktop with a real
// preference file. Restoring keeps the feet, the bottom centre of the window, and then fits the
// window into a display's work area.
Q_DECLARE_METATYPE(tamora::ScreenDisplay)

using namespace tamora;
using tamora::test::FakeDesktop;
using tamora::test::LogCapture;
using tamora::test::makeDisplay;

namespace {
// The form is name, a pipe, width x height, an at sign, then the origin as x x y. It matches the
// main 1920 x 1080 display used in these tests.
const QString kMain = QStringLiteral("DISPLAY1|1920x1080@0x0");

// Writes a position straight into the preferences, bypassing the code under test. Without a
// signature that key is left as it is. A failed QVERIFY returns from this helper only, so the
// calling test is marked as failed but runs on.
void storeBounds(FakeDesktop& desktop, const QRectF& r, const std::optional<QString>& signature) {
    std::vector<PrefChange> changes{{WindowPrefKeys::left, r.left()},
                                    {WindowPrefKeys::top, r.top()},
                                    {WindowPrefKeys::width, r.width()},
                                    {WindowPrefKeys::height, r.height()}};
    if (signature) changes.emplace_back(WindowPrefKeys::displaySignature, *signature);
    QVERIFY(desktop.prefs.store().apply(changes));
}
} // namespace

// Slots ending in _data fill the table for the test of the same name. The signature and rule tests
// need no window; the later ones build their own FakeDesktop.
class TestWindowPositionStore final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signatureText_data();
    void signatureText();
    void signatureRoundTrips();
    void restoreRules_data();
    void restoreRules();
    void restoreStandsOnTheWorkArea_data();
    void restoreStandsOnTheWorkArea();
    void saveThenRestoreKeepsTheFeet();
    void nothingStoredStandsThePetBottomRight();
    void badDisplaysAndStorageAreLogged();
};

// Valid rows must also encode back to the same text, so decoding accepts just the spelling that
// encoding produces. Origins may be negative, for displays left of or above the main one; an empty
// name is accepted, an empty text is not.
void TestWindowPositionStore::signatureText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("plain") << kMain << true << QStringLiteral("DISPLAY1") << QList<int>{1920, 1080, 0, 0};
    QTest::newRow("left monitor") << QStringLiteral("SECOND|1920x1080@-1920x0") << true << QStringLiteral("SECOND")
                                  << QList<int>{1920, 1080, -1920, 0};
    QTest::newRow("empty name") << QStringLiteral("|800x600@0x-40") << true << QString() << QList<int>{800, 600, 0, -40};
    QTest::newRow("no origin") << QStringLiteral("DISPLAY1|1920x1080") << false << QString() << QList<int>{};
    QTest::newRow("half origin") << QStringLiteral("DISPLAY1|1920x1080@0") << false << QString() << QList<int>{};
    // The pipe separates name from size, so a second one makes the text ambiguous and it is
    // refused.
    QTest::newRow("pipe in name") << QStringLiteral("A|B|1920x1080@0x0") << false << QString() << QList<int>{};
    QTest::newRow("not a number") << QStringLiteral("D|19z0x1080@0x0") << false << QString() << QList<int>{};
    // Refused although many number parsers accept a leading plus: encoding would drop it and the
    // round trip would no longer match.
    QTest::newRow("plus sign") << QStringLiteral("D|+1920x1080@0x0") << false << QString() << QList<int>{};
    QTest::newRow("second @") << QStringLiteral("D|1920x1080@0x0@1") << false << QString() << QList<int>{};
    // Does not fit in a 32-bit int, so it must fail instead of wrapping round to some other width.
    QTest::newRow("too large") << QStringLiteral("D|99999999999x1080@0x0") << false << QString() << QList<int>{};
    QTest::newRow("empty") << QString() << false << QString() << QList<int>{};
}

void TestWindowPositionStore::signatureText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto decoded = DisplaySignature::decode(text);
    QCOMPARE(decoded.has_value(), valid);
    // Invalid rows carry only placeholders in the remaining columns, and there is no decoded value
    // to read.
    if (!valid) return;
    QFETCH(QString, name);
    QFETCH(QList<int>, numbers);
    QCOMPARE(decoded->name, name);
    QCOMPARE((QList<int>{decoded->width, decoded->height, decoded->x, decoded->y}), numbers);
    QCOMPARE(decoded->encode(), text);
}

void TestWindowPositionStore::signatureRoundTrips() {
    // Sizes are rounded half away from zero; a name with "|" cannot come back.
    ScreenDisplay d = makeDisplay(QStringLiteral("HDMI-1"), QRectF(0, 0, 1365.5, 767.5), QRectF(-0.5, 24.4, 100, 100));
    // The origin comes from the work area, the second rectangle, and not from the full one at (0,
    // 0): -0.5 becomes -1 and 24.4 becomes 24. The size comes from the full display: 1365.5
    // becomes 1366.
    const auto s = DisplaySignature::of(d);
    QVERIFY(s);
    QCOMPARE(s->encode(), QStringLiteral("HDMI-1|1366x768@-1x24"));
    // Encoding still gives a text here, but it holds two pipes, so decoding refuses it. Such a
    // display is then handled as if no signature had been stored.
    d.name = QStringLiteral("odd|name");
    QVERIFY(!DisplaySignature::decode(DisplaySignature::of(d)->encode()));
    // A size that is not a number cannot be rounded to an integer, so there is no signature at
    // all.
    d.size = QSizeF(qQNaN(), 10);
    QVERIFY(!DisplaySignature::of(d));
}

// Where a first start stands the pet on DISPLAY1: on the bottom of the screen at its right edge.
const QRectF kFirstPlace(1560, 680, 360, 400);

// The remembered display comes first, wherever the window's centre is. If it is gone, the display
// under the centre is used. If there is none, the stored place is dropped for the first-start
// place. The window is then pulled inside the chosen display.
void TestWindowPositionStore::restoreRules_data() {
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QRectF>("expected");
    // Displays: DISPLAY1 at (0,0) 1920x1080, SECOND to its left.
    QTest::newRow("remembered display, centre on it") << QRectF(955, 200, 450, 700) << kMain << QRectF(955, 200, 450, 700);
    // The centre (1880, 1100) is below the display, but the signature still names it: x becomes
    // 1920 - 360 = 1560 and y becomes 1080 - 400 = 680.
    QTest::newRow("remembered display, work area shrank: pulled in, not moved to another display")
        << QRectF(1700, 900, 360, 400) << kMain << QRectF(1560, 680, 360, 400);
    // The centre (-820, 300) lies on SECOND and the window fits there, so it stays.
    QTest::newRow("remembered display gone, centre on another display")
        << QRectF(-1000, 100, 360, 400) << QStringLiteral("GONE|1280x1024@0x0") << QRectF(-1000, 100, 360, 400);
    QTest::newRow("remembered display gone, centre on none: where a first start stands it")
        << QRectF(5000, 5000, 360, 400) << QStringLiteral("GONE|1280x1024@0x0") << kFirstPlace;
    QTest::newRow("undecodable signature behaves like none")
        << QRectF(5000, 5000, 360, 400) << QStringLiteral("garbage") << kFirstPlace;
    // The centre (280, 300) is on DISPLAY1, yet the signature wins. SECOND ends at x = 0, which
    // gives 0 - 360 = -360.
    QTest::newRow("remembered SECOND, centre outside: pulled into SECOND")
        << QRectF(100, 100, 360, 400) << QStringLiteral("SECOND|1920x1080@-1920x0") << QRectF(-360, 100, 360, 400);
}

void TestWindowPositionStore::restoreRules() {
    QFETCH(QRectF, target);
    QFETCH(QString, signature);
    QFETCH(QRectF, expected);
    const std::vector<DisplayInfo> displays =
        displayInfos({makeDisplay(QStringLiteral("SECOND"), QRectF(-1920, 0, 1920, 1080)),
                      makeDisplay(QStringLiteral("DISPLAY1"), QRectF(0, 0, 1920, 1080))});
    QCOMPARE(resolveRestoreBounds(displays, kFirstPlace, target, DisplaySignature::decode(signature)), expected);
    // Without displays there is nothing to fit to, so the target comes back unchanged and the
    // empty first-start place is not used.
    QCOMPARE(resolveRestoreBounds({}, QRectF(), target, std::nullopt), target);
}

// Here the same display name comes back with another size or work area. Restoring must bring the
// feet above a panel but leave a window alone that still fits.
void TestWindowPositionStore::restoreStandsOnTheWorkArea_data() {
    QTest::addColumn<QRectF>("stored");
    QTest::addColumn<ScreenDisplay>("display");
    QTest::addColumn<QRectF>("expected");
    // Stored on a 1920 x 1080 DISPLAY1 without a panel.
    QTest::newRow("twice the scale factor: the old place is on no display, the pet stands on the work area")
        << QRectF(1560, 680, 360, 400)
        << makeDisplay(QStringLiteral("DISPLAY1"), QRectF(0, 0, 960, 540), QRectF(0, 0, 960, 510))
        << QRectF(600, 110, 360, 400);
    // The feet were at 1080 and the work area now ends at 1040, so the top is 1040 - 400 = 640.
    QTest::newRow("a panel now covers its feet: up onto the work area")
        << QRectF(800, 680, 360, 400)
        << makeDisplay(QStringLiteral("DISPLAY1"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040))
        << QRectF(800, 640, 360, 400);
    QTest::newRow("same display and room: exactly where it stood")
        << QRectF(800, 600, 360, 400)
        << makeDisplay(QStringLiteral("DISPLAY1"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040))
        << QRectF(800, 600, 360, 400);
}

void TestWindowPositionStore::restoreStandsOnTheWorkArea() {
    QFETCH(QRectF, stored);
    QFETCH(ScreenDisplay, display);
    QFETCH(QRectF, expected);
    FakeDesktop desktop;
    desktop.screens.list = {display};
    // The signature keeps the old size for all rows, also where the display is now 960 x 540.
    // There the old centre (1740, 880) is on no display, and the pet goes to the bottom right: 960
    // - 360 = 600 and 510 - 400 = 110.
    storeBounds(desktop, stored, QStringLiteral("DISPLAY1|1920x1080@0x0"));
    desktop.controller.applyPetConfig(100);
    QCOMPARE(desktop.window.rect, expected);
}

// The feet are saved at (1180, 900) with a 360 x 400 window, then restored at two sizes. What has
// to survive is that point, not the top left corner.
void TestWindowPositionStore::saveThenRestoreKeepsTheFeet() {
    FakeDesktop desktop;
    desktop.window.rect = QRectF(1000, 500, 360, 400);
    desktop.controller.savePosition();
    desktop.prefs.reopen(); // as after a restart
    WindowPositionStore store(desktop.prefs.store());
    QCOMPARE(desktop.prefs.store().getString(WindowPrefKeys::displaySignature), std::optional<QString>(kMain));
    // Moves the window away, so the place checked below can only come from the store.
    desktop.window.rect = QRectF(0, 0, 480, 760);
    // For 450 x 700 the same feet give 1180 - 225 = 955 and 900 - 700 = 200.
    store.restoreAndApply(QSizeF(450, 700));
    QCOMPARE(desktop.window.rect, QRectF(955, 200, 450, 700)); // bottom-centre (1180, 900) kept

    // The pet config restores it too, at the size of its scale.
    WindowController controller(desktop.prefs.store());
    // A new controller has no memory of its own, so the place comes from the preferences. Scale
    // 100 means 360 x 400, the size it was saved with.
    controller.applyPetConfig(100);
    QCOMPARE(desktop.window.rect, QRectF(1000, 500, 360, 400));
}

void TestWindowPositionStore::nothingStoredStandsThePetBottomRight() {
    FakeDesktop desktop;
    LogCapture log;
    // The platform's primary display is listed second and has a top panel and a bottom dock.
    ScreenDisplay primary = makeDisplay(QStringLiteral("P"), QRectF(0, 0, 1920, 1080), QRectF(0, 28, 1920, 1000));
    primary.primary = true;
    desktop.screens.list = {makeDisplay(QStringLiteral("L"), QRectF(-1280, 0, 1280, 1024)), primary};
    desktop.window.rect = QRectF(0, 0, 480, 760); // wherever the window system put it
    // A position counts only when all four bounds are there. A lone left of 1 must not pull the
    // window to the screen's edge.
    QVERIFY(desktop.prefs.store().set(WindowPrefKeys::left, 1.0)); // three of four missing
    desktop.controller.applyPetConfig(100);
    // Feet on the bottom of the work area, the window against its right edge.
    QCOMPARE(desktop.window.rect, QRectF(1920 - 360, 1028 - 400, 360, 400));
    // A first start is normal, so missing bounds are not reported as an error.
    QVERIFY(log.lines().isEmpty());
}

// Neither restoring nor saving lets a platform or storage error out to the caller; each logs one
// line. The test goes through the causes one after the other on the same desktop, so it has to
// repair one before provoking the next.
void TestWindowPositionStore::badDisplaysAndStorageAreLogged() {
    FakeDesktop desktop;
    LogCapture log;
    storeBounds(desktop, QRectF(100, 100, 360, 400), kMain);

    // A failing display list: restore logs and leaves the bounds; save keeps the old signature.
    desktop.screens.failing = true;
    desktop.controller.positionStore().restoreAndApply(QSizeF(360, 400));
    QCOMPARE(log.lines(), QStringList{QStringLiteral("[WindowPositionStore] restore error: display list unavailable")});
    QVERIFY(desktop.window.boundsHistory.isEmpty());
    desktop.window.rect = QRectF(300, 300, 360, 400);
    // The position is written even though the display cannot be told. The old signature stays,
    // because no better one is known.
    desktop.controller.savePosition();
    QCOMPARE(desktop.prefs.store().get(WindowPrefKeys::left), std::optional<PrefValue>(300.0));
    QCOMPARE(desktop.prefs.store().getString(WindowPrefKeys::displaySignature), std::optional<QString>(kMain));

    // An empty display list: the target is used as it is.
    desktop.screens.failing = false;
    desktop.screens.list.clear();
    desktop.controller.positionStore().restoreAndApply(QSizeF(450, 700));
    // The position saved just above has its feet at (480, 700), so 480 - 225 = 255 and 700 - 700 =
    // 0.
    QCOMPARE(desktop.window.rect, QRectF(255, 0, 450, 700));

    // No window at all, and a store that refuses to write.
    log.clear();
    desktopPlatform().window = nullptr;
    desktop.controller.savePosition();
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowPositionStore] save error: ")).size(), 1);
    // Put back so that the next failure can only come from the preference file and not from the
    // missing window.
    desktopPlatform().window = &desktop.window;
    QFile::remove(desktop.prefs.filePath());
    // A folder with the file's name makes writing fail whatever the user's rights, which a
    // read-only file would not do for an administrator.
    QVERIFY(QDir(desktop.prefs.dir()).mkdir(QStringLiteral("preferences.json"))); // a folder where the file goes
    desktop.controller.savePosition();
    // The log was not cleared in between, so this counts the line from the missing window and the
    // new one.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[WindowPositionStore] save error: ")).size(), 2);
}

// Makes main and the application object. The moc output follows because the test class is declared
// in this source file.
QTEST_MAIN(TestWindowPositionStore)
#include "test_window_position_store.moc"
