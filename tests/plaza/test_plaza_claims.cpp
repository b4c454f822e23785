// Claims against devcloud: the quota, one claim per pet however often it is pressed, repeated
// and refused claims, a pet taken down meanwhile, an answer about another pet, and a claimed pet
// that could not be put on the desktop yet.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/app/navigation.h"
#include "core/state/draft_pet_notifier.h"
#include "features/pet_library/pet_library_api.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "features/plaza/plaza_claim_flow.h"
#include "features/plaza/plaza_list_controller.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;

namespace {
// The first published pets of `category` ("cat", "dog", "rabbit"), newest first.
QStringList plazaIds(DevCloud& cloud, const std::string& category) {
    const Json page = {{"pageIndex", 1}, {"pageSize", 100}};
    const Json list = awaitBlocking(cloud.client().call(QStringLiteral("pet/pub/plaza/list"), RequestAuthPolicy::none, page));
    QStringList ids;
    for (const Json& item : list["data"]["items"]) {
        if (item.value("category", std::string()) == category) ids << toQString(item.value("id", std::string()));
    }
    return ids;
}

bool libraryHasPet(const QString& petId) {
    for (const UserPetListItem& item : awaitBlocking(petLibraryApiProvider().getList())) {
        if (item.ref.petId == petId) return true;
    }
    return false;
}

// devcloud signed in, with the scope whose controllers the screens use.
struct Rig {
    DevCloud cloud{{QStringLiteral("--claim-limit"), QStringLiteral("1")}};
    AppScope scope{{.repository = &cloud.prefs().repository()}};
    Rig() { cloud.signIn(); }
    ClaimStatusController& status() { return claimStatusControllerProvider(scope); }
    PlazaClaimController& claims() { return plazaClaimControllerProvider(scope); }
    ClaimQuota cat() { return status().state().status->quotaFor(ClaimCategory::cat); }
};
} // namespace

class TestPlazaClaims final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void claimsOnceAndPutsThePetOnTheDesktop();
    void refusedClaims();
    void claimedPetSurvivesAFailedRelease();
    void answerAboutAnotherPetIsNotTrusted();
    void signedOutClaimAsksForSignIn();
    void freshControllersPerSignIn();

private:
    QTemporaryDir m_support;
};

void TestPlazaClaims::initTestCase() {
    // Clips of activated pets go under a temporary data folder, never the user's.
    qputenv("XDG_DATA_HOME", m_support.path().toUtf8());
}

// Two presses make one claim; the pet lands on the desktop; a repeated claim spends nothing.
void TestPlazaClaims::claimsOnceAndPutsThePetOnTheDesktop() {
    Rig rig;
    const QString cat = plazaIds(rig.cloud, "cat").first();
    awaitBlocking(rig.status().refresh());
    QCOMPARE(rig.cat(), (ClaimQuota{ClaimCategory::cat, 1, 0, 1}));

    PlazaClaimFlow flow(rig.scope, cat);
    flow.setSpecies(QStringLiteral("cat"));
    QCOMPARE(flow.view().label, QStringLiteral("免费领取（剩余 1 次）"));
    // Downloads are slowed so the release can be watched while it runs.
    rig.cloud.setFaults({{"pathPrefix", "files/"}, {"latencyMs", 300}});
    flow.press();
    flow.press();
    QVERIFY(rig.claims().isClaiming(cat));
    QCOMPARE(flow.view().label, QStringLiteral("正在领取..."));
    QVERIFY(flow.busy());

    // Between the claim's answer and the end of the release the item stays busy, and another
    // press starts nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.claims().isClaiming(cat), 20000);
    QVERIFY(rig.claims().isReleasing(cat));
    QCOMPARE(flow.view().label, QStringLiteral("正在放出桌面..."));
    QCOMPARE(flow.view().action, ClaimAreaAction::none);
    QVERIFY(flow.busy());
    flow.activateOwned();
    QVERIFY(!flow.state().activatingOwned);

    QTRY_COMPARE_WITH_TIMEOUT(rig.scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY(!flow.busy());
    QVERIFY(!flow.state().actionError);
    QTRY_VERIFY(!rig.status().state().loading);
    QCOMPARE(rig.cat(), (ClaimQuota{ClaimCategory::cat, 1, 1, 0}));  // one claim, not two
    const ClaimedPetRecord record = *rig.status().state().status->claimedRecord(cat);
    QCOMPARE(rig.scope.draftPetProvider().state().id, record.petId);
    QVERIFY(libraryHasPet(record.petId));
    QCOMPARE(flow.view().label, QStringLiteral("放出桌面"));

    // A retry of the same pet is answered as the same claim and costs nothing.
    rig.cloud.resetFaults();
    const ClaimResult again = awaitBlocking(rig.claims().claim(cat, ClaimCategory::cat));
    QVERIFY(again.idempotent);
    QCOMPARE(again.claimId, record.claimId);
    QCOMPARE(rig.cat(), (ClaimQuota{ClaimCategory::cat, 1, 1, 0}));
}

// Over the quota, a pet taken down meanwhile, a kind that cannot be claimed, and a claim made
// long ago: each ends in its message or its screen, and none spends anything.
void TestPlazaClaims::refusedClaims() {
    Rig rig;
    const QStringList cats = plazaIds(rig.cloud, "cat");
    awaitBlocking(rig.status().refresh());
    awaitBlocking(rig.claims().claim(cats[0], ClaimCategory::cat));
    QCOMPARE(rig.cat().remaining, 0);

    // Over the quota: the status is reloaded and the area offers the claimed pets instead.
    PlazaClaimFlow second(rig.scope, cats[1]);
    second.setSpecies(QStringLiteral("cat"));
    QCOMPARE(second.view().label, QStringLiteral("免费领取额度已用完"));
    QVERIFY(second.view().showClaimedPetsEntry);
    awaitBlocking(second.claim());  // pressed through a stale screen
    QVERIFY(!second.state().actionError);
    QCOMPARE(rig.cat(), (ClaimQuota{ClaimCategory::cat, 1, 1, 0}));

    // Taken down while the page was open: back to the plaza with a notice, the item dropped from
    // the gallery.
    PlazaListController& gallery = plazaListControllerProvider(rig.scope);
    awaitBlocking(gallery.loadInitial());
    const auto listed = [&](const QString& id) {
        return std::any_of(gallery.state().items.begin(), gallery.state().items.end(),
                           [&](const PlazaListItem& item) { return item.id == id; });
    };
    QVERIFY(listed(cats[2]));
    rig.cloud.admin("POST", QStringLiteral("/admin/plaza/takedown"), Json{{"id", toStd(cats[2])}});
    rig.scope.appModeProvider().enterPlazaDetailMode();
    PlazaClaimFlow gone(rig.scope, cats[2]);
    gone.setSpecies(QStringLiteral("cat"));
    awaitBlocking(gone.claim());
    QVERIFY(!listed(cats[2]));
    QVERIFY(listed(cats[1]));
    QCOMPARE(rig.scope.plazaNoticeProvider().state(), std::optional<QString>(QStringLiteral("该内容已下架或不存在")));
    QCOMPARE(rig.scope.appModeProvider().state(), AppMode::home);
    QCOMPARE(rig.scope.homeTabProvider().state(), HomeTab::plaza);

    // A rabbit is never sent; a "cat" the server refuses is marked unsupported.
    PlazaClaimFlow rabbit(rig.scope, plazaIds(rig.cloud, "rabbit").first());
    rabbit.setSpecies(QStringLiteral("rabbit"));
    QCOMPARE(rabbit.view().label, QStringLiteral("暂不支持免费领取"));
    awaitBlocking(rabbit.claim());
    QVERIFY(!rig.claims().isClaiming(rabbit.plazaId()));
    PlazaClaimFlow mislabelled(rig.scope, plazaIds(rig.cloud, "rabbit").first());
    mislabelled.setSpecies(QStringLiteral("dog"));
    awaitBlocking(mislabelled.claim());
    QVERIFY(mislabelled.state().claimUnsupported);
    QCOMPARE(mislabelled.state().actionError, std::optional<QString>(QStringLiteral("该宠物暂不支持免费领取")));
    QCOMPARE(mislabelled.view().label, QStringLiteral("暂不支持免费领取"));

    // Claimed long ago: the server says so, and the owned pet goes to the desktop instead.
    rig.cloud.advanceClock(11 * 60 * 1000);
    PlazaClaimFlow owned(rig.scope, cats[0]);
    owned.setSpecies(QStringLiteral("cat"));
    awaitBlocking(owned.claim());
    QVERIFY2(!owned.state().actionError, qPrintable(owned.state().actionError.value_or(QString())));
    QCOMPARE(rig.scope.appModeProvider().state(), AppMode::pet);
    QCOMPARE(rig.scope.draftPetProvider().state().id, rig.status().state().status->claimedRecord(cats[0])->petId);
}

// The downloads break half-way after the claim: the claim stands, the pet is in the library, the
// area offers "放出桌面", and releasing it later spends no second claim.
void TestPlazaClaims::claimedPetSurvivesAFailedRelease() {
    Rig rig;
    const QString cat = plazaIds(rig.cloud, "cat").first();
    awaitBlocking(rig.status().refresh());
    PlazaClaimFlow flow(rig.scope, cat);
    flow.setSpecies(QStringLiteral("cat"));
    rig.cloud.setFaults({{"truncateRate", 1.0}});
    awaitBlocking(flow.claim());
    QCOMPARE(flow.state().actionError, std::optional<QString>(QStringLiteral("领取成功，切换失败，请在当前页重试")));
    QCOMPARE(rig.scope.appModeProvider().state(), AppMode::home);
    QTRY_VERIFY(!rig.status().state().loading);
    const ClaimedPetRecord record = *rig.status().state().status->claimedRecord(cat);
    QVERIFY(libraryHasPet(record.petId));
    QCOMPARE(flow.view().label, QStringLiteral("放出桌面"));

    rig.cloud.resetFaults();
    flow.press();
    QVERIFY(flow.busy());
    QTRY_COMPARE_WITH_TIMEOUT(rig.scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY(!flow.busy());
    QVERIFY(!flow.state().actionError);
    QCOMPARE(rig.scope.draftPetProvider().state().id, record.petId);
    awaitBlocking(rig.status().refresh());
    QCOMPARE(rig.cat(), (ClaimQuota{ClaimCategory::cat, 1, 1, 0}));
}

// A claim answered for a different pet is neither counted nor put on the desktop.
void TestPlazaClaims::answerAboutAnotherPetIsNotTrusted() {
    tamora::test::TestCloud cloud;
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    cloud.http.respond(tamora::test::TestCloud::path("pet/kh/plaza/claimStatus"),
                       tamora::test::HttpFixture::json(R"({"code":0,"data":{"quotas":{"cat":{"limit":1,"used":0}},"claimed":[]}})"));
    cloud.http.respond(tamora::test::TestCloud::path("pet/kh/plaza/claim"),
                       tamora::test::HttpFixture::json(R"({"code":0,"data":{"claim":{"claimId":"c1","petId":"p1","plazaId":"plz_other"}}})"));
    AppScope scope({.repository = &cloud.prefs.repository()});
    awaitBlocking(claimStatusControllerProvider(scope).refresh());
    PlazaClaimFlow flow(scope, QStringLiteral("plz_mine"));
    flow.setSpecies(QStringLiteral("cat"));
    awaitBlocking(flow.claim());
    QCOMPARE(flow.state().actionError, std::optional<QString>(QStringLiteral("领取请求未确认，请使用同一宠物重试")));
    QCOMPARE(scope.appModeProvider().state(), AppMode::home);
    QVERIFY(!cloud.http.paths().contains(tamora::test::TestCloud::path("pet/kh/pet/detail")));
    // Counted nowhere locally; the status is asked again.
    const ClaimStatusState& status = claimStatusControllerProvider(scope).state();
    QCOMPARE(status.status->quotaFor(ClaimCategory::cat).remaining, 1);
    QVERIFY(status.status->claimed.empty());
    QTRY_COMPARE(cloud.http.paths().count(tamora::test::TestCloud::path("pet/kh/plaza/claimStatus")), 2);
}

// Without a login nothing is sent; the sign-in page opens and will come back to this pet.
void TestPlazaClaims::signedOutClaimAsksForSignIn() {
    tamora::test::TestCloud cloud;
    AppScope scope({.repository = &cloud.prefs.repository()});
    scope.appModeProvider().enterPlazaDetailMode();
    PlazaClaimFlow flow(scope, QStringLiteral("plz_5"));
    flow.setSpecies(QStringLiteral("dog"));
    awaitBlocking(flow.claim());
    QVERIFY(cloud.http.requests().isEmpty());
    QCOMPARE(scope.appModeProvider().state(), AppMode::auth);
    QCOMPARE(scope.loginRequestProvider().state()->destination, LoginDestination::plazaDetail);
    QCOMPARE(scope.loginRequestProvider().state()->plazaId, std::optional<QString>(QStringLiteral("plz_5")));
    QVERIFY(!flow.state().actionError);
}

void TestPlazaClaims::freshControllersPerSignIn() {
    Rig rig;
    awaitBlocking(rig.status().refresh());
    ClaimStatusController* before = &rig.status();
    QVERIFY(before->state().status);
    markAuthSessionChanged(rig.scope);
    QVERIFY(&rig.status() != before);
    QVERIFY(!rig.status().state().status);

    // The foreground hook reloads the new account's status.
    installClaimStatusRefreshHandler();
    refreshClaimStatus(rig.scope);
    QTRY_VERIFY(rig.status().state().status.has_value());
    setClaimStatusRefreshHandler({});
}

QTEST_GUILESS_MAIN(TestPlazaClaims)
#include "test_plaza_claims.moc"
