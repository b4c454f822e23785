// Navigation state, the account reset and the root view's one-shell-per-mode rule.
#include "base/await_blocking.h"
#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "app/widgets/tamora_app.h"
#include "core/leveling/leveling_notifier.h"
#include "core/network/login_token_source.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "support/temp_prefs.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tamora;
using tamora::test::TempPrefs;

namespace {
// A token source the test can change while the scope is using it. `reads` goes up on each lookup,
// which tells a cached answer from a fresh one.
class SettableTokenSource final : public LoginTokenSource {
public:
    std::optional<QString> token;
    int reads = 0;
    QCoro::Task<std::optional<QString>> readToken() override {
        ++reads;
        co_return token;
    }
};
} // namespace

// The slots share no state: each builds its own objects, so they can run alone or in any order.
class TestNavigation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpersSetRequestsThenMode();
    void sameModeNotifiesNobody();
    void signedInFollowsSessionRevision();
    void accountResetRestoresDefaults();
    void rootShowsOneShellPerMode();
    void detailShellsWithoutRequestGoHome();
};

void TestNavigation::helpersSetRequestsThenMode() {
    // Declared before the scope, which is given a pointer to its repository; locals are destroyed
    // in reverse order, so the repository outlives the scope.
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    QCOMPARE(scope.appModeProvider().state(), AppMode::home);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::plaza);

    openPlazaDetail(scope, QStringLiteral("x1"));
    QCOMPARE(scope.appModeProvider().state(), AppMode::plazaDetail);
    // No pet id is passed here, so the id from openPlazaDetail has to survive the detour through
    // the login. The call with "x2" below replaces it.
    showLogin(scope, LoginDestination::my, HomeTab::my);
    QCOMPARE(scope.appModeProvider().state(), AppMode::auth);
    QCOMPARE(scope.plazaDetailIdProvider().state(), std::optional(QStringLiteral("x1"))); // untouched
    QCOMPARE(scope.loginRequestProvider().state()->returnTab, HomeTab::my);
    showLogin(scope, LoginDestination::plazaDetail, HomeTab::plaza, QStringLiteral("x2"));
    QCOMPARE(scope.plazaDetailIdProvider().state(), std::optional(QStringLiteral("x2")));

    const SelectedPetRef ref{PetSourceType::claimed, QStringLiteral("p"), std::nullopt, QStringLiteral("c")};
    openPetDetail(scope, ref);
    QCOMPARE(scope.petDetailRequestProvider().state()->pet, ref);
    QCOMPARE(scope.appModeProvider().state(), AppMode::petDetail);
    // The tab was still plaza, so this shows that openHome sets both the tab and the mode.
    openHome(scope, HomeTab::my);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::my);
    QCOMPARE(scope.appModeProvider().state(), AppMode::home);
}

void TestNavigation::sameModeNotifiesNobody() {
    AppModeNotifier mode;
    QSignalSpy changes(&mode, &Notifier::changed);
    // A new notifier is already in home mode, so entering it again must stay silent.
    QCOMPARE(mode.enterHomeMode(), AppMode::home);
    QCOMPARE(changes.count(), 0);
    mode.enterPetMode();
    // The second call changes nothing: two calls give one signal.
    mode.enterPetMode();
    QCOMPARE(changes.count(), 1);
}

void TestNavigation::signedInFollowsSessionRevision() {
    TempPrefs prefs;
    // The test keeps its own shared pointer, so it can swap the token after the scope has taken
    // the source.
    auto tokens = std::make_shared<SettableTokenSource>();
    AppScope scope({.repository = &prefs.repository(), .loginTokenSource = tokens});
    QSignalSpy sessionChanges(&scope, &AppScope::authSessionChanged);
    QVERIFY(!awaitBlocking(scope.isSignedInProvider().value()));
    tokens->token = QStringLiteral("t");
    QVERIFY(!awaitBlocking(scope.isSignedInProvider().value())); // cached until the revision moves
    // Two queries, one read: the second answer came from the cache although the token had changed
    // in between.
    QCOMPARE(tokens->reads, 1);
    // Moves the session revision, which drops the cached answer and makes the next query read the
    // token again.
    markAuthSessionChanged(scope);
    QVERIFY(awaitBlocking(scope.isSignedInProvider().value()));
    tokens->token = QString();
    markAuthSessionChanged(scope);
    QVERIFY(!awaitBlocking(scope.isSignedInProvider().value())); // an empty token is no sign-in
    // One signal for each of the two markAuthSessionChanged() calls; changing the token alone
    // emits nothing.
    QCOMPARE(sessionChanges.count(), 2);
}

// Fills both the repository and the scope with values that differ from the defaults, resets the
// account, then checks both places. Without the seeding, a reset that did nothing would pass.
void TestNavigation::accountResetRestoresDefaults() {
    TempPrefs prefs;
    Pet pet = Pet::fromJson(Json{{"id", "p1"}, {"name", "Mimi"}, {"category", "dog"}, {"age", ""},
                                 {"personality", ""}, {"version", "pro"}, {"acquiredAt", 9}});
    PetStats stats;
    stats.intimacy = 90;
    LevelingState leveling;
    leveling.growthPoints = 500;
    awaitBlocking(prefs.repository().saveSnapshot(
        leveling, pet, SelectedPetRef{PetSourceType::generated, QStringLiteral("p1"), QStringLiteral("o1"), {}}, stats));
    awaitBlocking(prefs.repository().savePetScalePercent(150));

    AppScope scope({.repository = &prefs.repository(), .storedPet = StoredPetState{pet, stats, leveling}});
    // Passing a stored pet makes the scope start in pet mode instead of home.
    QCOMPARE(scope.appModeProvider().state(), AppMode::pet);
    // The 500 growth points of the pro pet amount to level 6, which confirms that the seeded
    // progress was taken over before the reset.
    QCOMPARE(scope.levelingProvider().state().level, 6);
    scope.activePetOrderProvider().set(PetOrder{QStringLiteral("o1")});
    scope.wizardStepProvider().set(2);

    awaitBlocking(clearAccountSession(scope));
    QCOMPARE(scope.draftPetProvider().state(), Pet::defaultPet());
    QCOMPARE(scope.statsProvider().state(), PetStats::defaults());
    QCOMPARE(scope.levelingProvider().state(), LevelingState::initial(PetVersion::standard));
    // The seeded pet was "pro", so the notifier's version has to fall back along with its state.
    QCOMPARE(scope.levelingProvider().version(), PetVersion::standard);
    QVERIFY(!scope.activePetOrderProvider().state());
    QCOMPARE(scope.wizardStepProvider().state(), 0);
    QVERIFY(!awaitBlocking(prefs.repository().loadPet()));
    // The pet's scale is a setting of this installation, not account data: the saved 150 survives
    // the reset.
    QCOMPARE(awaitBlocking(prefs.repository().loadPetScalePercent()), 150);
}

void TestNavigation::rootShowsOneShellPerMode() {
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    TamoraApp root(scope);
    QCOMPARE(root.windowTitle(), QStringLiteral("Tamora赛博陪伴"));
    QCOMPARE(root.size(), QSize(480, 760));
    // Each step pairs an action with the object name of the shell it must bring up. Home comes
    // last because the scope starts there; by then it is a real change of shell.
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] { scope.appModeProvider().enterAuthMode(); }, "auth_shell"},
        {[&] { scope.appModeProvider().enterSetupMode(); }, "setup_shell"},
        {[&] { scope.appModeProvider().enterPetMode(); }, "desktop_pet_shell"},
        {[&] { openPetDetail(scope, {PetSourceType::claimed, QStringLiteral("p"), std::nullopt, QStringLiteral("c")}); },
         "pet_detail_shell"},
        {[&] { openHome(scope, HomeTab::plaza); }, "home_shell"},
    };
    for (const auto& [go, name] : steps) {
        go();
        // Compared without waiting: the current shell has to be swapped before go() returns.
        QCOMPARE(root.currentShell()->objectName(), QString::fromLatin1(name));
        // openPetDetail stored a request, so the shell must hold the real detail page.
        if (scope.appModeProvider().state() == AppMode::petDetail) {
            QVERIFY(root.currentShell()->findChild<QWidget*>(QStringLiteral("pet_detail_page")));
        }
    }
    // Replaced shells may linger until the event loop has run, so this retries until a single
    // direct child widget is left.
    QTRY_COMPARE(root.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

void TestNavigation::detailShellsWithoutRequestGoHome() {
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    TamoraApp root(scope);
    scope.plazaDetailIdProvider().set(QString());
    scope.appModeProvider().enterPlazaDetailMode();
    // The placeholder page is there at once, while the return to home needs the event loop; hence
    // the plain comparison here and the retrying one below.
    QCOMPARE(root.currentShell()->objectName(), QStringLiteral("empty_detail_page"));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::home);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::plaza);

    // No pet detail request was set in this scope. The tab was plaza until now, so ending on `my`
    // shows that this path picks its own tab.
    scope.appModeProvider().enterPetDetailMode();
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::home);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::my);
}

QTEST_MAIN(TestNavigation)
#include "test_navigation.moc"
