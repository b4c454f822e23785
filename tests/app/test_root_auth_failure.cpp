// What the app does when the cloud reports an expired login, and the resume refresh.
#include "core/app/app_scope.h"
#include "core/app/auth_failure.h"
#include "core/app/feature_hooks.h"
#include "core/app/lifecycle_refresh.h"
#include "core/app/navigation.h"
#include "base/await_blocking.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "data/models/pet.h"
#include "support/test_cloud.h"

#include <QtTest>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

// Builds an app scope on a test cloud's preferences, then checks how navigation, the session and
// stored data react when the login stops being valid or the app comes back to the front. The first
// test sends a request that fails and follows it through the installed handler into the providers.
// The second feeds application states to LifecycleRefresh and counts the calls of the claim hook.
// Both save a token first where the app has to count as signed in.
class TestRootAuthFailure final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expiredLoginSignsOut();
    void resumeRefreshesClaimsOnlyWhenSignedIn();
};

void TestRootAuthFailure::expiredLoginSignsOut() {
    for (const bool onPlazaItem : {false, true}) {
        TestCloud cloud;
        AppScope scope({.repository = &cloud.prefs.repository()});
        // Declared after the cloud and the scope, so it is destroyed before either of them.
        QObject owner;
        installAuthFailureHandler(scope, &owner);
        awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
        Pet pet = Pet::defaultPet().copyWith({.name = QStringLiteral("小白")});
        scope.draftPetProvider().set(pet);
        awaitBlocking(cloud.prefs.repository().savePet(pet));
        if (onPlazaItem) {
            openPlazaDetail(scope, QStringLiteral("plaza-42"));
        } else {
            // My tab and pet mode both differ from the expected end state (home, plaza), so the
            // checks below cannot pass without a real change.
            scope.homeTabProvider().set(HomeTab::my);
            scope.appModeProvider().enterPetMode();
        }
        // Read just before the failing call, so that revision + 1 below means this one failure
        // raised it exactly once.
        const int revision = scope.authSessionRevisionProvider().state();
        cloud.http.setDefault(HttpFixture::json(R"({"code":30203,"msg":"登录已过期"})"));
        try {
            awaitBlocking(cloud.client().call(QStringLiteral("pet/kh/pet/list"), {.authPolicy = RequestAuthPolicy::required}));
            QFAIL("the call should fail");
        } catch (const ApiException& e) {
            QVERIFY(e.isTokenInvalid());
        }
        if (onPlazaItem) {
            QTRY_COMPARE(scope.appModeProvider().state(), AppMode::auth);
            const std::optional<LoginRequest> request = scope.loginRequestProvider().state();
            QVERIFY(request);
            QCOMPARE(request->destination, LoginDestination::plazaDetail);
            QCOMPARE(request->plazaId, std::optional<QString>(QStringLiteral("plaza-42")));
        } else {
            QTRY_COMPARE(scope.appModeProvider().state(), AppMode::home);
            QCOMPARE(scope.homeTabProvider().state(), HomeTab::plaza);
            QVERIFY(!scope.loginRequestProvider().state());
        }
        QCOMPARE(scope.authSessionRevisionProvider().state(), revision + 1);
        QCOMPARE(scope.draftPetProvider().state().name, Pet::defaultPet().name); // account session cleared
        QVERIFY(!awaitBlocking(cloud.prefs.repository().loadPet()));
        QVERIFY(!awaitBlocking(scope.isSignedInProvider().value()));
    }
}

void TestRootAuthFailure::resumeRefreshesClaimsOnlyWhenSignedIn() {
    TestCloud cloud;
    AppScope scope({.repository = &cloud.prefs.repository()});
    int refreshes = 0;
    setClaimStatusRefreshHandler([&](AppScope&) { ++refreshes; });
    LifecycleRefresh refresh(scope);
    refresh.onApplicationStateChanged(Qt::ApplicationInactive);
    refresh.onApplicationStateChanged(Qt::ApplicationActive);
    // A fixed wait is needed here: QTRY_COMPARE with 0 would pass at once, before a late refresh
    // could show up.
    QTest::qWait(50);
    QCOMPARE(refreshes, 0);
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    markAuthSessionChanged(scope);
    refresh.onApplicationStateChanged(Qt::ApplicationActive); // already active: no transition
    // Three calls, but only this step out and back in may count, so the total is 1.
    refresh.onApplicationStateChanged(Qt::ApplicationInactive);
    refresh.onApplicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(refreshes, 1);
    // The handler holds a reference to the local counter, so it is replaced before the counter
    // goes out of scope.
    setClaimStatusRefreshHandler({});
}

QTEST_GUILESS_MAIN(TestRootAuthFailure)
#include "test_root_auth_failure.moc"
