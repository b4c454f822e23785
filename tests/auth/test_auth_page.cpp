// The sign-in page driven through its real widgets offscreen, against a local HTTP server.
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/app/startup.h"
#include "core/leveling/leveling_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "base/await_blocking.h"
#include "features/auth/widgets/auth_page.h"
#include "platform/qt/private_file_secret_store.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

// Exercises signing in from the typed fields through the HTTP request to the navigation, session
// and stored pet that result. Tests of a single sign-in use a Page, register the server's answer,
// submit, and wait until the page is no longer busy or the app mode has left auth. The two tests
// about repeated starts build their own scopes, because stored state must outlive the page there.
// Requests finish through the event loop, so results are polled and not read straight after
// submitting.
Q_DECLARE_METATYPE(std::optional<LoginRequest>)
Q_DECLARE_METATYPE(AppMode)
Q_DECLARE_METATYPE(HomeTab)

namespace {
// The order of the members matters: the scope points at the repository inside `cloud` and the page
// uses the scope, so they are built in this order and destroyed in reverse. The helpers look
// widgets up by object name on each call and return null if a name no longer matches.
struct Page {
    TestCloud cloud;
    AppScope scope{AppScopeOverrides{.repository = &cloud.prefs.repository()}};
    AuthPage page{scope};
    QLineEdit* account() { return page.findChild<QLineEdit*>(QStringLiteral("auth_account_field")); }
    QLineEdit* password() { return page.findChild<QLineEdit*>(QStringLiteral("auth_password_field")); }
    QWidget* submit() { return page.findChild<QWidget*>(QStringLiteral("auth_submit_button")); }
};
} // namespace

class TestAuthPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validatesOnSubmitAndRefusesWhitespace();
    void signInThroughAssistiveTechnology();
    void failedSignInShowsBannerAndKeepsInput();
    void routesAfterSignIn_data();
    void routesAfterSignIn();
    void cancelGoesHome();
    void saysOnceThatTheLoginIsKeptInAPrivateFile();
    void keepsTheDesktopPetOfTheAccountThatSignsIn_data();
    void keepsTheDesktopPetOfTheAccountThatSignsIn();
};

// An empty submit must report both fields at once and send nothing. The page is shown first,
// because labels inside a hidden window never count as visible.
void TestAuthPage::validatesOnSubmitAndRefusesWhitespace() {
    Page p;
    p.page.show();
    QTest::mouseClick(p.submit(), Qt::LeftButton);
    const auto errors = p.page.findChildren<QLabel*>();
    QStringList shown;
    for (QLabel* l : errors) {
        // Only visible labels count: a label that holds an error text but is hidden tells the user
        // nothing.
        if (l->isVisible()) shown << l->text();
    }
    QVERIFY(shown.contains(QStringLiteral("请输入账号")));
    QVERIFY(shown.contains(QStringLiteral("请输入密码")));
    QVERIFY(p.cloud.http.requests().isEmpty());

    // Whitespace is dropped from typed keys and from inserted text alike. The keys leave "alice",
    // and the insert at the cursor then adds "bob" to make "alicebob".
    QTest::keyClicks(p.account(), QStringLiteral(" al ice\t"));
    QCOMPARE(p.account()->text(), QStringLiteral("alice"));
    p.account()->insert(QStringLiteral(" bob\n")); // a paste
    QCOMPARE(p.account()->text(), QStringLiteral("alicebob"));

    // The password is sent exactly as typed, spaces included; the show/hide toggle flips it.
    QAction* toggle = p.page.findChild<QAction*>(QStringLiteral("auth_obscure_toggle"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("显示密码"));
    toggle->trigger();
    QCOMPARE(p.password()->echoMode(), QLineEdit::Normal);
    QCOMPARE(toggle->toolTip(), QStringLiteral("隐藏密码"));
    // Three spaces are a filled password: unlike the empty field above, they pass validation and
    // reach the server unchanged.
    p.password()->setText(QStringLiteral("   "));
    p.cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(R"({"code":0,"token":"t"})"));
    QTest::keyClick(p.password(), Qt::Key_Return);
    QTRY_COMPARE(p.cloud.http.requests().size(), 1);
    // Compared as exact text, so the order of the keys and the compact form of the JSON are part
    // of the check.
    QCOMPARE(QString::fromUtf8(p.cloud.http.requests().at(0).body),
             QStringLiteral("{\"username\":\"alicebob\",\"password\":\"   \"}"));
    QTRY_VERIFY(!p.page.isBusy()); // let the sign-in finish before the page and its client go
}

// A screen reader finds the fields by their labels, types into them under the same rules as the
// keyboard, and presses "继续".
void TestAuthPage::signInThroughAssistiveTechnology() {
    Page p;
    p.page.show();
    // Qt keeps these interfaces in its own cache, so they are not deleted here.
    QAccessibleInterface* account = QAccessible::queryAccessibleInterface(p.account());
    QAccessibleInterface* password = QAccessible::queryAccessibleInterface(p.password());
    QAccessibleInterface* submit = QAccessible::queryAccessibleInterface(p.submit());
    QCOMPARE(account->text(QAccessible::Name), QStringLiteral("账号"));
    QCOMPARE(password->text(QAccessible::Name), QStringLiteral("密码"));
    QCOMPARE(submit->text(QAccessible::Name), QStringLiteral("继续"));

    // Goes through the accessibility interface and not through key events, so the account's filter
    // has to work there too: " mia 01" becomes "mia01", while the password below keeps its space.
    account->editableTextInterface()->insertText(0, QStringLiteral(" mia 01"));
    QCOMPARE(p.account()->text(), QStringLiteral("mia01"));
    password->editableTextInterface()->insertText(0, QStringLiteral("pa ss"));
    QCOMPARE(p.password()->text(), QStringLiteral("pa ss"));
    p.cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(R"({"code":0,"token":"t"})"));
    // Presses the button without a mouse or key event. The submit widget therefore has to expose
    // an action interface that supports the press action.
    submit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(p.cloud.http.requests().size(), 1);
    QCOMPARE(QString::fromUtf8(p.cloud.http.requests().at(0).body),
             QStringLiteral("{\"username\":\"mia01\",\"password\":\"pa ss\"}"));
    QTRY_VERIFY(!p.page.isBusy()); // let the sign-in finish before the page and its client go
}

void TestAuthPage::failedSignInShowsBannerAndKeepsInput() {
    Page p;
    p.page.show();
    HttpFixture::Response slow = HttpFixture::json(R"({"code":10103,"msg":"账号或密码错误"})");
    // Holds the answer back so that the page stays busy during the checks that follow the click.
    slow.delayMs = 150;
    p.cloud.http.respond(TestCloud::path("user/pub/login"), slow);
    p.account()->setText(QStringLiteral("alice"));
    p.password()->setText(QStringLiteral("wrong1"));
    QTest::mouseClick(p.submit(), Qt::LeftButton);
    // Read straight after the click with no wait: the page has to be busy and locked before
    // control returns to the event loop, or a second click could start another request.
    QVERIFY(p.page.isBusy());
    QVERIFY(!p.account()->isEnabled());
    QVERIFY(!p.page.findChild<QToolButton*>(QStringLiteral("auth_cancel_button"))->isEnabled());
    p.page.submit(); // ignored while busy
    QTRY_VERIFY(!p.page.isBusy());
    // One request although submit() was called twice, which shows that the call made while busy
    // was dropped.
    QCOMPARE(p.cloud.http.requests().size(), 1);
    QCOMPARE(p.page.findChild<QLabel*>(QStringLiteral("auth_error_text"))->text(), QStringLiteral("账号或密码错误"));
    // Waits separately, as the banner may become visible later than the end of the busy state.
    QTRY_VERIFY(p.page.findChild<QWidget*>(QStringLiteral("auth_error_banner"))->isVisible());
    QCOMPARE(p.account()->text(), QStringLiteral("alice"));
    QVERIFY(p.account()->isEnabled());
    QCOMPARE(p.scope.appModeProvider().state(), AppMode::home); // nothing navigated

    // A server that is down: the client's own message, never a registration.
    p.cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json("<html>503</html>", 503));
    // Nothing is typed again: the fields still hold the account and password of the failed
    // attempt, so this submit passes validation.
    p.page.submit();
    QTRY_VERIFY(!p.page.isBusy());
    // The body is HTML, so it offers no message to show and the text comes from the status code.
    // value_or makes a missing error fail the comparison rather than throw.
    QCOMPARE(p.page.error().value_or(QString()), QStringLiteral("HTTP 503"));
    QCOMPARE(p.cloud.http.paths().count(TestCloud::path("user/pub/register")), 0);
}

// `request` is what sent the user to sign in, and `heldPlazaId` is the item that navigation state
// already holds. A plaza request uses its own id (p7), else the held one (p9), and with neither it
// ends on the plaza tab, even though the request in that row names the my tab.
void TestAuthPage::routesAfterSignIn_data() {
    QTest::addColumn<std::optional<LoginRequest>>("request");
    QTest::addColumn<std::optional<QString>>("heldPlazaId");
    QTest::addColumn<AppMode>("mode");
    QTest::addColumn<HomeTab>("tab");
    QTest::addColumn<QString>("plazaId");

    QTest::newRow("no request -> my tab") << std::optional<LoginRequest>() << std::optional<QString>() << AppMode::home
                                          << HomeTab::my << "";
    // The tab column is not compared in this row, since only rows ending in home mode check it.
    // What counts is the request's tab, my, which must become the customization's origin tab.
    QTest::newRow("customize -> setup") << std::optional<LoginRequest>(LoginRequest{LoginDestination::customize, HomeTab::my, {}})
                                        << std::optional<QString>() << AppMode::setup << HomeTab::plaza << "";
    QTest::newRow("plaza item") << std::optional<LoginRequest>(LoginRequest{LoginDestination::plazaDetail, HomeTab::plaza, QStringLiteral("p7")})
                                << std::optional<QString>() << AppMode::plazaDetail << HomeTab::plaza << "p7";
    QTest::newRow("plaza item from navigation state")
        << std::optional<LoginRequest>(LoginRequest{LoginDestination::plazaDetail, HomeTab::plaza, {}})
        << std::optional<QString>(QStringLiteral("p9")) << AppMode::plazaDetail << HomeTab::plaza << "p9";
    QTest::newRow("plaza without id -> plaza tab")
        << std::optional<LoginRequest>(LoginRequest{LoginDestination::plazaDetail, HomeTab::my, {}})
        << std::optional<QString>() << AppMode::home << HomeTab::plaza << "";
}

void TestAuthPage::routesAfterSignIn() {
    QFETCH(std::optional<LoginRequest>, request);
    QFETCH(std::optional<QString>, heldPlazaId);
    QFETCH(AppMode, mode);
    QFETCH(HomeTab, tab);
    QFETCH(QString, plazaId);

    Page p;
    p.scope.plazaDetailIdProvider().set(heldPlazaId);
    p.scope.loginRequestProvider().set(request);
    // Needed before the submit: the wait below ends when the mode is no longer auth, so from any
    // other mode it would pass at once.
    p.scope.appModeProvider().enterAuthMode();
    // Starts on the plaza tab, so the row that expects the my tab can only pass if the sign-in
    // itself switches tabs.
    p.scope.homeTabProvider().set(HomeTab::plaza);
    p.cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(R"({"code":0,"data":{"token":"tok-9"}})"));
    // Taken before the submit because the check is relative: one sign-in has to raise the revision
    // by exactly one.
    const int revision = p.scope.authSessionRevisionProvider().state();
    p.account()->setText(QStringLiteral("  alice  "));
    p.password()->setText(QStringLiteral("secret1"));
    p.page.submit();
    QTRY_VERIFY(p.scope.appModeProvider().state() != AppMode::auth);
    QCOMPARE(p.scope.appModeProvider().state(), mode);
    if (mode == AppMode::home) QCOMPARE(p.scope.homeTabProvider().state(), tab);
    if (mode == AppMode::setup) QCOMPARE(p.scope.customizationOriginTabProvider().state(), HomeTab::my);
    if (!plazaId.isEmpty()) QCOMPARE(p.scope.plazaDetailIdProvider().state(), std::optional<QString>(plazaId));
    // The request is used up by the sign-in; left in place, it would steer a later, unrelated one.
    QVERIFY(!p.scope.loginRequestProvider().state());
    QCOMPARE(p.scope.authSessionRevisionProvider().state(), revision + 1);
    QVERIFY(awaitBlocking(p.scope.isSignedInProvider().value()));
}

// With no request waiting, cancelling lands on the plaza tab. After showLogin() it returns to the
// tab the request came from and drops the request.
void TestAuthPage::cancelGoesHome() {
    Page p;
    p.scope.appModeProvider().enterAuthMode();
    QTest::mouseClick(p.page.findChild<QToolButton*>(QStringLiteral("auth_cancel_button")), Qt::LeftButton);
    QCOMPARE(p.scope.appModeProvider().state(), AppMode::home);
    QCOMPARE(p.scope.homeTabProvider().state(), HomeTab::plaza);

    showLogin(p.scope, LoginDestination::customize, HomeTab::my);
    p.page.cancel();
    QCOMPARE(p.scope.homeTabProvider().state(), HomeTab::my);
    QVERIFY(!p.scope.loginRequestProvider().state());
}

void TestAuthPage::saysOnceThatTheLoginIsKeptInAPrivateFile() {
    // Runs once with a working keychain and once without. The notice belongs only to the second
    // case, and there only to the first page shown.
    for (const bool keychain : {true, false}) {
        test::TempPrefs prefs;
        auto secrets = std::make_unique<test::FakeSecretStore>();
        secrets->available = keychain;
        UniCloudClient client({QStringLiteral("http://127.0.0.1:9/http/router"), QStringLiteral("x")}, prefs.store(),
                              std::move(secrets), nullptr, std::make_unique<PrivateFileSecretStore>(prefs.dir()));
        // The page reaches the client through this static instance, which points at a local object
        // and so has to be cleared before that object goes.
        UniCloudClient::setInstanceForTesting(&client);
        AppScope scope({.repository = &prefs.repository()});
        QList<bool> shown;
        // Only the page is new on the second pass, while preferences, client and scope stay. That
        // the notice was already given must therefore be remembered outside the page.
        for (int start = 0; start < 2; ++start) {
            AuthPage page(scope);
            page.show();
            QLabel* notice = page.findChild<QLabel*>(QStringLiteral("auth_keyring_notice"));
            QCoreApplication::processEvents();
            shown << notice->isVisible();
            if (notice->isVisible()) QCOMPARE(notice->text(), QStringLiteral("此桌面没有系统钥匙串，登录状态将保存在仅你可读的私密文件中"));
        }
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the instance pointing at a destroyed client.
        UniCloudClient::setInstanceForTesting(nullptr);
        // Without a keychain this is {true, false}, shown at the first start only; with one it is
        // {false, false}.
        QCOMPARE(shown, (QList<bool>{!keychain, false}));
    }
}

// Each list entry is one start of the app, and `kept` describes the state after the last. In the
// final row the pet is saved with nobody signed in, bob's sign-in keeps it and makes it his, and
// alice's sign-in then removes it.
void TestAuthPage::keepsTheDesktopPetOfTheAccountThatSignsIn_data() {
    QTest::addColumn<QStringList>("sessions"); // who signs in at each start ("" for nobody)
    QTest::addColumn<bool>("kept");
    QTest::newRow("same account") << QStringList{"alice", "alice"} << true;
    QTest::newRow("another account") << QStringList{"alice", "bob"} << false;
    QTest::newRow("pet from before owners were kept") << QStringList{"", "bob"} << true;
    QTest::newRow("then its owner is recorded") << QStringList{"", "bob", "alice"} << false;
}

// The desktop has no keychain, so every start needs a sign-in (devcloud answers the account's
// id); the pet released in the first session is on the desktop when it starts.
void TestAuthPage::keepsTheDesktopPetOfTheAccountThatSignsIn() {
    QFETCH(QStringList, sessions);
    QFETCH(bool, kept);
    test::DevCloud cloud;
    test::TempPrefs app;
    Pet pet;
    pet.id = QStringLiteral("p-kept");
    pet.name = QStringLiteral("豆豆");
    pet.generatedAssetPaths = {{QStringLiteral("idle"), app.dir() + QStringLiteral("/idle.mp4")}};
    // The figures here and in the leveling state serve as markers: they have to differ from the
    // defaults, or a kept pet could not be told from a reset one.
    const PetStats stats = PetStats::defaults().copyWith({.intimacy = 93, .satiety = 81});
    const LevelingState leveling = LevelingState::initial(PetVersion::standard).copyWith({.growthPoints = 140});
    const SelectedPetRef ref{PetSourceType::generated, QStringLiteral("p-kept"), QStringLiteral("o-1"), std::nullopt};

    // Lives outside the loop so that the scope of the last session can still be examined after it.
    std::unique_ptr<AppScope> scope;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        // A start: the stored state read again, no login token.
        app.reopen();
        awaitBlocking(cloud.client().tokenStore().clear());
        // Startup reads the repository again, so a session knows about the pet only what was
        // stored. The assignment destroys the previous scope.
        scope = std::make_unique<AppScope>(awaitBlocking(loadStartupOverrides(app.repository())));
        if (!sessions[i].isEmpty()) {
            // Local to this block, so the page is gone before the next start replaces the scope it
            // refers to.
            AuthPage page(*scope);
            scope->appModeProvider().enterAuthMode();
            page.findChild<QLineEdit*>(QStringLiteral("auth_account_field"))->setText(sessions[i]);
            page.findChild<QLineEdit*>(QStringLiteral("auth_password_field"))->setText(QStringLiteral("secret1"));
            page.submit();
            // Allows ten seconds, more than the macro's usual five, for the whole sign-in to run.
            QTRY_VERIFY_WITH_TIMEOUT(scope->appModeProvider().state() != AppMode::auth, 10000);
            QVERIFY(!page.error());
        }
        // The pet is released in the first session.
        if (i == 0) awaitBlocking(app.repository().saveSnapshot(leveling, pet, ref, stats));
    }
    // The providers of the running app must show the outcome at once, without a restart: the
    // marked values if the pet was kept, the defaults if not.
    QCOMPARE(scope->draftPetProvider().state().id, kept ? pet.id : Pet::defaultPet().id);
    QCOMPARE(scope->statsProvider().state().intimacy, kept ? 93 : PetStats::defaults().intimacy);
    QCOMPARE(scope->levelingProvider().state().growthPoints, kept ? 140 : 0);
    // Reads the stored state afresh, so that a removal made only in memory, which would bring the
    // pet back at the next start, fails the checks below.
    app.reopen();
    QCOMPARE(awaitBlocking(app.repository().loadPet()).has_value(), kept);
    QCOMPARE(awaitBlocking(app.repository().loadStats()).satiety, kept ? 81 : PetStats::defaults().satiety);
    QCOMPARE(awaitBlocking(app.repository().loadSelectedPetRef()).has_value(), kept);
}

QTEST_MAIN(TestAuthPage)
#include "test_auth_page.moc"
