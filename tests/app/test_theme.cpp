// The light and dark themes: which one the desktop asks for, that text stays readable on the
// surfaces it is drawn on, and that a change of the desktop's setting while running cross-fades
// the window to the other theme without losing what the user typed.
#include "app/widgets/tamora_app.h"
#include "app/widgets/theme_installer.h"
#include "app/widgets/theme_transition.h"
#include "core/app/app_scope.h"
#include "core/theme/app_theme.h"
#include "features/auth/widgets/auth_page.h"
#include "features/onboarding/widgets/onboarding_form_page.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/pet_plaza_page.h"
#include "support/screen_shots.h"
#include "support/temp_prefs.h"
#include "support/test_cloud.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>

// Checks how the theme is chosen, how readable it is and how it switches, partly by calculation
// and partly on live widgets. The colour helpers flatten translucent fills and turn two colours
// into a contrast ratio for the readability rows. The installed theme and the TAMORA_COLOR_SCHEME
// variable are state of the whole process that the tests share, so a test that changes them ends
// with the light theme installed and the variable unset. The last two tests follow a change from
// the desktop event to the restyle, and from the restyle to the rebuilt page.
Q_DECLARE_METATYPE(tamora::ThemeBrightness)

using namespace tamora;
using tamora::test::TempPrefs;

namespace {
// Relative luminance as a weighted sum of the linearised channels. The weights add up to 1, so
// black gives 0 and white gives 1. Alpha is ignored: a translucent colour has to go through over()
// first.
double luminance(const QColor& c) {
    // Undoes the sRGB curve for one channel in 0 … 1: a straight line near black, a power curve
    // above it. Full intensity stays 1, since (1 + 0.055) / 1.055 = 1.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `top` (possibly translucent) laid over the opaque `below`.
QColor over(const QColor& top, const QColor& below) {
    // Each channel is mixed by the top colour's alpha: white at alpha 0.5 over black gives 0.5 in
    // each. The result is opaque, so it can serve as `below` for the next layer.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

// The contrast ratio of two opaque colours, 1 … 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour is put on top of the fraction, so the order of the arguments does not
    // matter. White and black give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

class TestTheme final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colorSchemeOverride_data();
    void colorSchemeOverride();
    void environmentForcesTheScheme();
    void textIsReadable_data();
    void textIsReadable();
    void chosenChipStandsOut_data();
    void chosenChipStandsOut();
    void desktopChangeCrossFadesToTheOtherTheme();
    void restyledSignInPageKeepsWhatWasTyped();
};

void TestTheme::colorSchemeOverride_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected"); // -1: no override
    QTest::newRow("dark") << "dark" << int(ThemeBrightness::dark);
    QTest::newRow("light, any case, spaces") << " Light " << int(ThemeBrightness::light);
    QTest::newRow("unset") << "" << -1;
    QTest::newRow("unknown word") << "auto" << -1;
}

void TestTheme::colorSchemeOverride() {
    QFETCH(QString, value);
    QFETCH(int, expected);
    // Qualified, because inside this class the plain name finds the test slot and not the function
    // under test.
    const std::optional<ThemeBrightness> got = tamora::colorSchemeOverride(value);
    // An empty optional becomes -1, so one int column can hold both a brightness and "no
    // override".
    QCOMPARE(got ? int(*got) : -1, expected);
}

void TestTheme::environmentForcesTheScheme() {
    // The variable is changed twice within one process and the answer has to follow each time, so
    // systemBrightness() must not keep its first reading.
    qputenv("TAMORA_COLOR_SCHEME", "dark");
    QCOMPARE(systemBrightness(), ThemeBrightness::dark);
    QVERIFY(systemTheme().isDark());
    qputenv("TAMORA_COLOR_SCHEME", "light");
    QCOMPARE(systemBrightness(), ThemeBrightness::light);
    // Must come before the checks below: with the variable still at "light" they would see the
    // override's answer and not the desktop's.
    qunsetenv("TAMORA_COLOR_SCHEME");
    // Without the override the desktop decides; the offscreen desktop is light. Asking must not
    // leave the desktop's palette in place of ours.
    installTheme(AppTheme::dark());
    QCOMPARE(systemBrightness(), ThemeBrightness::light);
    // Dark is installed here because the desktop is light: a light palette left behind by the
    // query would differ from ours and fail this comparison.
    QCOMPARE(QApplication::palette().color(QPalette::Window), AppTheme::dark().colors.surface);
    installTheme(AppTheme::light());
}

// Crosses both themes with the eleven texts, giving 22 rows with names such as "dark: tooltip". A
// text added here also needs an entry under the same words in the map of textIsReadable().
void TestTheme::textIsReadable_data() {
    QTest::addColumn<ThemeBrightness>("brightness");
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("minimum");
    for (ThemeBrightness b : {ThemeBrightness::light, ThemeBrightness::dark}) {
        const char* name = b == ThemeBrightness::dark ? "dark" : "light";
        for (const char* what : {"body on the page", "hint on a card", "label on a field", "focused label on a field",
                                 "error on a card", "banner text", "tooltip", "selected text", "label on the accent (start)",
                                 "label on the accent (end)", "chosen chip"}) {
            QTest::addRow("%s: %s", name, what) << b << QString::fromLatin1(what) << 4.5;
        }
    }
}

// The texts of the main window against the surfaces they are drawn on (normal-size text needs
// a ratio of 4.5).
void TestTheme::textIsReadable() {
    QFETCH(ThemeBrightness, brightness);
    QFETCH(QString, what);
    QFETCH(double, minimum);
    const ThemeData theme = brightness == ThemeBrightness::dark ? AppTheme::dark() : AppTheme::light();
    const ColorScheme& c = theme.colors;
    // Contrast is defined for opaque colours, so the layers are flattened from the bottom up: the
    // card over the surface, then the field over that card.
    const QColor card = over(theme.cardColor(), c.surface);
    const QColor field = over(theme.fieldFillColor(), card);
    const QPalette& p = theme.palette;
    // Keyed by the `what` column. The lookup uses at(), which throws for a row without an entry,
    // so a misspelt name cannot pass unnoticed.
    const std::map<QString, std::pair<QColor, QColor>> cases{
        {"body on the page", {p.color(QPalette::WindowText), p.color(QPalette::Window)}},
        {"hint on a card", {c.onSurfaceVariant, card}},
        {"label on a field", {p.color(QPalette::PlaceholderText), field}},
        {"focused label on a field", {c.primary, field}},
        {"error on a card", {c.error, card}},
        {"banner text", {c.onErrorContainer, c.errorContainer}},
        {"tooltip", {p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)}},
        {"selected text", {p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)}},
        {"label on the accent (start)", {theme.onAccentColor(), c.primary}},
        {"label on the accent (end)", {theme.onAccentColor(), c.tertiary}},
        {"chosen chip", {c.onPrimary, c.primary}},
    };
    const auto& [text, background] = cases.at(what);
    const double ratio = contrast(text, background);
    // The failure names both colours and the ratio. For example #777777 on #ffffff comes to about
    // 4.48 and just misses 4.5.
    if (ratio < minimum) {
        QFAIL(qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), background.name()).arg(ratio, 0, 'f', 2)));
    }
}

void TestTheme::chosenChipStandsOut_data() {
    QTest::addColumn<ThemeBrightness>("brightness");
    QTest::addColumn<QString>("page");
    for (ThemeBrightness b : {ThemeBrightness::light, ThemeBrightness::dark}) {
        const char* name = b == ThemeBrightness::dark ? "dark" : "light";
        QTest::addRow("%s: plaza categories", name) << b << QStringLiteral("plaza");
        QTest::addRow("%s: form categories", name) << b << QStringLiteral("form");
    }
}

// The chosen category chip is filled differently from the others, plainly, in both themes.
void TestTheme::chosenChipStandsOut() {
    QFETCH(ThemeBrightness, brightness);
    QFETCH(QString, page);
    // The theme goes in before the page is built, so the chips are created and drawn under the
    // theme of this row.
    installTheme(brightness == ThemeBrightness::dark ? AppTheme::dark() : AppTheme::light());
    // Declared before the scope and the page, and so destroyed after them: the scope holds a
    // pointer to this object's repository.
    test::TestCloud cloud;
    AppScope scope({.repository = &cloud.prefs.repository()});
    std::unique_ptr<QWidget> shown;
    if (page == u"plaza") {
        // Registered before the page exists, so the answer is ready for the list request. An empty
        // list is enough, as only the chips are examined.
        cloud.http.respond(test::TestCloud::path("pet/pub/plaza/list"), test::HttpFixture::json(R"({"code":0,"data":{"items":[]}})"));
        shown = std::make_unique<PetPlazaPage>(scope);
    } else {
        shown = std::make_unique<OnboardingFormPage>(scope);
    }
    shown->resize(480, 760);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    const QString prefix = page == u"plaza" ? QStringLiteral("plaza_category_") : QStringLiteral("pet_category_");
    QPushButton* chosen = nullptr;
    QPushButton* other = nullptr;
    // Sorts the chips by their checked state. Of several unchecked ones the last found stays in
    // `other`; either pointer still null fails the check below.
    for (QPushButton* chip : shown->findChildren<QPushButton*>()) {
        if (!chip->objectName().startsWith(prefix)) continue;
        (chip->isChecked() ? chosen : other) = chip;
    }
    QVERIFY(chosen && other);
    const QImage on = chosen->grab().toImage();
    const QImage off = other->grab().toImage();
    test::keepShot(shown->grab().toImage(), QStringLiteral("chips-%1-%2").arg(page, brightness == ThemeBrightness::dark ? "dark" : "light"));
    // The fill beside the label, inside the rounded ends.
    const QColor a = on.pixelColor(8, on.height() / 2);
    const QColor b = off.pixelColor(8, off.height() / 2);
    // Straight-line distance in RGB, from 0 to about 442. A difference of 50 in every channel
    // gives about 87 and passes, 40 in every channel gives about 69 and fails.
    const double distance = std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
    QVERIFY2(distance > 80, qPrintable(QStringLiteral("%1 against %2: %3").arg(a.name(), b.name()).arg(distance)));
    // The plaza's first page is in before the cloud goes away (nothing left in flight).
    if (page == u"plaza") QTRY_VERIFY(plazaListControllerProvider(scope).state().loadedOnce);
    installTheme(AppTheme::light());
}

void TestTheme::desktopChangeCrossFadesToTheOtherTheme() {
    installTheme(AppTheme::light());
    QWidget window;
    window.resize(200, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ThemeBrightness desktop = ThemeBrightness::light;
    int restyles = 0;
    // The follower asks the first callback for the desktop's brightness and reports a restyle
    // through the second. Both capture locals by reference, so those are declared before it and
    // outlive it.
    SystemThemeFollower follower(window, [&desktop] { return desktop; }, [&restyles] { ++restyles; });

    desktop = ThemeBrightness::dark;
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &change);
    QCoreApplication::sendEvent(&window, &change); // sent to every window: read once
    QTRY_VERIFY(AppTheme::current().isDark());
    QCOMPARE(restyles, 1);
    QCOMPARE(QApplication::palette().color(QPalette::Window), AppTheme::dark().colors.surface);
    auto* fade = window.findChild<ThemeCrossFade*>();
    QVERIFY(fade);
    QCOMPARE(fade->duration(), 200);
    // Looked at soon after the switch, while the 200 ms fade should still be in its first half. A
    // slow step added above would let the opacity drop too far.
    QVERIFY(fade->opacity() > 0.5);
    QVERIFY(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The first fade has to be gone before the next part, which takes the absence of a fade as
    // proof that nothing happened.
    QTRY_VERIFY(!window.findChild<ThemeCrossFade*>());

    // A change that leaves the setting as it is does nothing.
    QCoreApplication::sendEvent(&window, &change);
    // Gives work put off to the event loop time to run; counting at once could miss a late
    // restyle.
    QTest::qWait(20);
    QCOMPARE(restyles, 1);
    QVERIFY(!window.findChild<ThemeCrossFade*>());

    desktop = ThemeBrightness::light;
    QCoreApplication::sendEvent(&window, &change);
    QTRY_VERIFY(!AppTheme::current().isDark());
    QCOMPARE(restyles, 2);
}

void TestTheme::restyledSignInPageKeepsWhatWasTyped() {
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    TamoraApp root(scope);
    scope.appModeProvider().enterAuthMode();
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto* before = root.currentShell()->findChild<AuthPage*>();
    QVERIFY(before);
    auto* account = before->findChild<QLineEdit*>("auth_account_field");
    QTest::keyClicks(account, "mia_01");
    // Focus moves to the second field so that the check after the restyle can tell restored focus
    // from focus that merely starts at the first field.
    before->findChild<QLineEdit*>("auth_password_field")->setFocus();
    QTest::keyClicks(before->findChild<QLineEdit*>("auth_password_field"), "secret");

    installTheme(AppTheme::dark());
    // Replaces the page, so `before` and `account` must not be dereferenced from here on; `before`
    // is only compared as an address.
    root.restyle();
    auto* after = root.currentShell()->findChild<AuthPage*>();
    QVERIFY(after && after != before);
    QCOMPARE(after->findChild<QLineEdit*>("auth_account_field")->text(), QString("mia_01"));
    QCOMPARE(after->findChild<QLineEdit*>("auth_password_field")->text(), QString("secret"));
    // Waits, because focus may reach the new field only after the event loop has run.
    QTRY_COMPARE(QApplication::focusWidget(), after->findChild<QLineEdit*>("auth_password_field"));
    installTheme(AppTheme::light());
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
