// The home shell through its real widgets offscreen: tabs, guest view with the live user count,
// customer service, plaza notices and signing out; user-count parsing.
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/network/login_token_source.h"
#include "core/app/navigation.h"
#include "base/await_blocking.h"
#include "base/errors.h"
#include "base/sleep_for.h"
#include "core/config/deployment_settings.h"
#include "features/home/user_count_api.h"
#include "features/auth/widgets/auth_page.h"
#include "features/home/widgets/home_shell.h"
#include "features/onboarding/widgets/version_select_page.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QtTest>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

// Operates the home shell as a user would, by clicking its real widgets, and compares the labels
// with the state in the app scope. Most tests pair a scripted cloud with a scope that uses the
// cloud's preferences, then build the shell on that scope. Clicks change scope state, the shell
// reacts by building or swapping pages, and the requests the cloud received show what was asked
// for. Pages are built and answers arrive through the event loop, so such results are waited for.
// One test uses a running devcloud server to follow the user count through a sign-up.
class TestHomeShell final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesUserCount_data();
    void parsesUserCount();
    void guestViewShowsCountAndCustomerService();
    void failingCountHidesLine();
    void countFollowsASignUp();
    void plazaNoticeShownOnceThenCleared();
    void signedInShowsLibraryAndSignsOut();
    void myTabRequestsTheLibraryOnlyWhenKnownSignedIn();
    void tabsOpenThroughAccessibility();
};

void TestHomeShell::parsesUserCount_data() {
    QTest::addColumn<QByteArray>("answer");
    // The marker cannot clash with a good row, because a valid count is zero or more.
    QTest::addColumn<qint64>("count"); // -1: format error
    QTest::newRow("integer") << QByteArray(R"({"code":0,"count":1024})") << qint64(1024);
    QTest::newRow("text") << QByteArray(R"({"code":0,"count":" 1024 "})") << qint64(1024);
    // A float is accepted when it has no fractional part: 12.0 gives 12, while 1.5 further down is
    // a format error.
    QTest::newRow("whole float") << QByteArray(R"({"count":12.0})") << qint64(12);
    QTest::newRow("inside data") << QByteArray(R"({"code":0,"data":{"count":5}})") << qint64(5);
    QTest::newRow("zero") << QByteArray(R"({"count":0})") << qint64(0);
    QTest::newRow("negative") << QByteArray(R"({"count":-1})") << qint64(-1);
    QTest::newRow("not a number") << QByteArray(R"({"count":"很多"})") << qint64(-1);
    QTest::newRow("fraction") << QByteArray(R"({"count":1.5})") << qint64(-1);
    QTest::newRow("missing") << QByteArray(R"({"code":0})") << qint64(-1);
}

void TestHomeShell::parsesUserCount() {
    QFETCH(QByteArray, answer);
    QFETCH(qint64, count);
    // Rows marked -1 are expected to end in the catch block. If a good row throws, its count
    // differs from -1 and the first check there fails.
    try {
        QCOMPARE(UserCountApi::parseUserCount(Json::parse(answer.toStdString())), count);
    } catch (const FormatException& e) {
        QCOMPARE(count, qint64(-1));
        QCOMPARE(e.message(), QStringLiteral("用户数量响应中的 count 不是非负整数"));
    }
}

// Follows a guest from the plaza to the "my" tab, through the customer service dialog and on to
// the login page, all in one shell. Each step starts from the state the previous one left, so
// their order matters.
void TestHomeShell::guestViewShowsCountAndCustomerService() {
    TestCloud cloud;
    HttpFixture::Response count = HttpFixture::json(R"({"code":0,"count":"1024"})");
    // The delay keeps the request in flight for a while, so the line has to take up a count that
    // arrives later.
    count.delayMs = 100;
    cloud.http.respond(TestCloud::path("user/pub/getUserCount"), count);
    AppScope scope({.repository = &cloud.prefs.repository()});
    HomeShell shell(scope);
    shell.resize(480, 760);
    shell.show();
    QVERIFY(!shell.findChild<QWidget*>(QStringLiteral("guest_my"))); // the "my" tab is built on first use
    QVERIFY(shell.findChild<QWidget*>(QStringLiteral("plaza_page_placeholder"))->isVisible());

    QTest::mouseClick(shell.findChild<QToolButton*>(QStringLiteral("home_nav_my")), Qt::LeftButton);
    // The selected tab changes within the click itself, while the page for it may be built later;
    // that is why only the next check waits.
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::my);
    QTRY_VERIFY(shell.findChild<QWidget*>(QStringLiteral("guest_my")));
    auto* countText = shell.findChild<QLabel*>(QStringLiteral("user_count_text"));
    QTRY_VERIFY(countText && countText->text().contains(QStringLiteral("1024")));
    // The label holds rich text, so the markup is removed before comparing. A screen reader gets
    // the plain sentence from the accessible name.
    QCOMPARE(QTextDocumentFragment::fromHtml(countText->text()).toPlainText(), QStringLiteral("已有1024宠友注册"));
    QCOMPARE(countText->accessibleName(), QStringLiteral("已有1024宠友注册"));
    const QByteArray body = cloud.http.requests().at(0).body;
    QCOMPARE(body, QByteArray("{}"));

    // Switching tabs keeps the pages; the count is asked for only once.
    QTest::mouseClick(shell.findChild<QToolButton*>(QStringLiteral("home_nav_plaza")), Qt::LeftButton);
    QTest::mouseClick(shell.findChild<QToolButton*>(QStringLiteral("home_nav_my")), Qt::LeftButton);
    // Gives a second request time to reach the fixture. Counting straight after the click could
    // miss one still on its way.
    QTest::qWait(50);
    QCOMPARE(cloud.http.paths().count(TestCloud::path("user/pub/getUserCount")), 1);

    QTest::mouseClick(shell.findChild<QPushButton*>(QStringLiteral("customer_service_entry")), Qt::LeftButton);
    QDialog* dialog = nullptr;
    // The lookup is repeated until the dialog exists, and the assignment inside the check keeps
    // the pointer that was found.
    QTRY_VERIFY((dialog = shell.findChild<QDialog*>(QStringLiteral("customer_service_dialog"))));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("customer_service_wechat"))->text(),
             DeploymentSettings::current().customerServiceWechat);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("customer_service_close")), Qt::LeftButton);
    // `findChild` also finds hidden widgets, so this passes only once the dialog has left the
    // shell's object tree; merely hiding it is not enough.
    QTRY_VERIFY(!shell.findChild<QDialog*>(QStringLiteral("customer_service_dialog")));

    QTest::mouseClick(shell.findChild<QPushButton*>(QStringLiteral("my_login_button")), Qt::LeftButton);
    QCOMPARE(scope.appModeProvider().state(), AppMode::auth);
    // The login request remembers where the user came from, here the "my" destination and tab, so
    // that login can lead back there.
    QCOMPARE(scope.loginRequestProvider().state(), std::optional<LoginRequest>(LoginRequest{LoginDestination::my, HomeTab::my, {}}));
}

// The server answers, but with -1, which the parser rejects as a format error. The count line must
// then stay hidden while the rest of the guest view, such as the login button, remains usable.
void TestHomeShell::failingCountHidesLine() {
    TestCloud cloud;
    cloud.http.respond(TestCloud::path("user/pub/getUserCount"), HttpFixture::json(R"({"code":0,"count":-1})"));
    AppScope scope({.repository = &cloud.prefs.repository()});
    // Set before the shell is built, so it opens on the "my" tab without a click.
    scope.homeTabProvider().set(HomeTab::my);
    HomeShell shell(scope);
    shell.show();
    QTRY_VERIFY(shell.findChild<QWidget*>(QStringLiteral("guest_my")));
    // Waiting for the failed phase makes sure the label is judged after the answer was handled and
    // not while the request is still running.
    QTRY_COMPARE(userCountProvider(scope).state().phase, UserCountState::Phase::failed);
    QVERIFY(!shell.findChild<QLabel*>(QStringLiteral("user_count_text"))->isVisible());
    QVERIFY(shell.findChild<QPushButton*>(QStringLiteral("my_login_button"))->isVisible());
}

// A sign-up adds a user: the count on screen (here the version page's, which a new user sees
// right after signing up to create a pet) follows without a restart.
void TestHomeShell::countFollowsASignUp() {
#ifdef Q_OS_WIN
    QSKIP("devcloud is a Linux program: a Windows test under Wine cannot start it");
#endif
    tamora::test::DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    VersionSelectPage versions(scope);
    auto* line = versions.findChild<QLabel*>(QStringLiteral("version_user_count_text"));
    // The new server has no users, so the line must reach 0 first. That gives the later 1 a known
    // starting point and shows that the first count was loaded.
    QTRY_COMPARE_WITH_TIMEOUT(line->accessibleName(), QStringLiteral("— 已有宠物主 0 人把专属崽带回家 —"), 15000);

    // Both pages share one scope. That is the only link between them, so the sign-up has to reach
    // the version page's count through it.
    AuthPage auth(scope);
    auth.findChild<QLineEdit*>(QStringLiteral("auth_account_field"))->setText(QStringLiteral("newcomer_1"));
    auth.findChild<QLineEdit*>(QStringLiteral("auth_password_field"))->setText(QStringLiteral("secret_1"));
    auth.submit();
    // The same label, never rebuilt by the test, has to change from 0 to 1.
    QTRY_COMPARE_WITH_TIMEOUT(line->accessibleName(), QStringLiteral("— 已有宠物主 1 人把专属崽带回家 —"), 15000);
    QCOMPARE(QTextDocumentFragment::fromHtml(line->text()).toPlainText(), line->accessibleName());
}

void TestHomeShell::plazaNoticeShownOnceThenCleared() {
    TestCloud cloud;
    AppScope scope({.repository = &cloud.prefs.repository()});
    HomeShell shell(scope);
    shell.resize(480, 760);
    shell.show();
    scope.plazaNoticeProvider().set(QStringLiteral("该宠物已下架"));
    // The shell empties the notice once it has taken it. The number of snack bars is checked after
    // that, so a notice shown twice would be found as a second label.
    QTRY_VERIFY(!scope.plazaNoticeProvider().state());
    const auto bars = shell.findChildren<QLabel*>(QStringLiteral("snack_bar"));
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.at(0)->text(), QStringLiteral("该宠物已下架"));
}

void TestHomeShell::signedInShowsLibraryAndSignsOut() {
    TestCloud cloud;
    // The token is stored before the scope and shell exist, so the shell finds a signed-in user
    // from the start. `awaitBlocking` lets this plain test function wait for the coroutine to
    // finish.
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    AppScope scope({.repository = &cloud.prefs.repository()});
    scope.homeTabProvider().set(HomeTab::my);
    scope.appModeProvider().enterHomeMode();
    HomeShell shell(scope);
    shell.show();
    QPushButton* logout = nullptr;
    QTRY_VERIFY((logout = shell.findChild<QPushButton*>(QStringLiteral("my_logout_button"))));
    QVERIFY(shell.findChild<QWidget*>(QStringLiteral("pet_library_placeholder")));
    // Read before the click, because signing out must raise it by exactly one; the starting value
    // itself does not matter.
    const int revision = scope.authSessionRevisionProvider().state();
    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_COMPARE(scope.homeTabProvider().state(), HomeTab::plaza);
    QCOMPARE(scope.authSessionRevisionProvider().state(), revision + 1);
    // Logout has to be the first request the cloud saw, so a signed-in "my" tab sends nothing
    // before it. `value(0)` yields an empty string if there was no request, where `at(0)` would
    // abort the test.
    QCOMPARE(cloud.http.paths().value(0), TestCloud::path("user/pub/logout"));
    // Signing out must also remove the stored token, otherwise the next read would find the user
    // signed in again.
    QVERIFY(!awaitBlocking(cloud.client().tokenStore().read()));
    // The "my" tab follows the signed-in state live.
    scope.homeTabProvider().set(HomeTab::my);
    QTRY_VERIFY(shell.findChild<QWidget*>(QStringLiteral("guest_my")));
    QTRY_VERIFY(userCountProvider(scope).state().phase != UserCountState::Phase::loading); // nothing left in flight
}

namespace {
// Signed in, but the keychain takes a while to say so.
class SlowTokenSource final : public LoginTokenSource {
public:
    QCoro::Task<std::optional<QString>> readToken() override {
        // The 200 ms leave time to click the tab while the signed-in state is still unknown, which
        // is the case the test is after.
        co_await sleepFor(std::chrono::milliseconds(200));
        co_return QStringLiteral("tok");
    }
};
} // namespace

// Opening the tab asks for the pet library only if the user is known to be signed in at that
// moment. A click made during loading is not made up for later, whereas each later return to the
// tab counts.
void TestHomeShell::myTabRequestsTheLibraryOnlyWhenKnownSignedIn() {
    TestCloud cloud;
    AppScope scope({.repository = &cloud.prefs.repository(), .loginTokenSource = std::make_shared<SlowTokenSource>()});
    // The serial goes up with each library request, so comparing it with a number counts them. The
    // lambda reads the current value on every call.
    const auto requests = [&scope] { return scope.petLibraryRequestProvider().state().serial; };
    HomeShell shell(scope);
    shell.show();
    auto* my = shell.findChild<QToolButton*>(QStringLiteral("home_nav_my"));
    auto* plaza = shell.findChild<QToolButton*>(QStringLiteral("home_nav_plaza"));

    // Still loading: the spinner shows and nothing is requested, not even once it has loaded.
    QTest::mouseClick(my, Qt::LeftButton);
    QTRY_VERIFY(shell.findChild<QWidget*>(QStringLiteral("pet_library_placeholder")));
    // The library page is up by now, so the token has been read; the extra wait would reveal a
    // request sent late because of that.
    QTest::qWait(50);
    QCOMPARE(requests(), 0);

    // Known signed in: every selection of "我的" asks again.
    QTest::mouseClick(plaza, Qt::LeftButton);
    QTest::mouseClick(my, Qt::LeftButton);
    QTest::mouseClick(plaza, Qt::LeftButton);
    QTest::mouseClick(my, Qt::LeftButton);
    // Two returns to the tab make two requests. The first click, made while loading, still adds
    // nothing.
    QCOMPARE(requests(), 2);
    QCOMPARE(scope.petLibraryRequestProvider().state().reason, PetLibraryEntryReason::browse);
}

// A screen reader's press on a tab opens it, as a click does.
void TestHomeShell::tabsOpenThroughAccessibility() {
    TestCloud cloud;
    cloud.http.respond(TestCloud::path("user/pub/getUserCount"), HttpFixture::json(R"({"code":0,"count":7})"));
    AppScope scope({.repository = &cloud.prefs.repository()});
    HomeShell shell(scope);
    shell.show();
    // Finds a tab by object name and presses it through the accessibility interface, without mouse
    // events. The lambda must return void, because QVERIFY leaves it with a plain `return` on
    // failure.
    const auto press = [&shell](const char* key) {
        // Qt's accessibility cache owns the returned interface, so it must not be deleted here.
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(shell.findChild<QToolButton*>(key));
        QVERIFY(tab && tab->actionInterface());
        QVERIFY(tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press("home_nav_my");
    // Waited for, since the press may take effect only after `doAction` has returned.
    QTRY_COMPARE(scope.homeTabProvider().state(), HomeTab::my);
    const auto* count = shell.findChild<QLabel*>(QStringLiteral("user_count_text"));
    QTRY_VERIFY(count && count->text().contains(QLatin1Char('7'))); // let the guest view's call end
    press("home_nav_plaza");
    QTRY_COMPARE(scope.homeTabProvider().state(), HomeTab::plaza);
}

QTEST_MAIN(TestHomeShell)
#include "test_home_shell.moc"
