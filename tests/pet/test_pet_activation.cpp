// Activation of a cloud pet against devcloud: clips on disk, the snapshot saved, pet mode, the
// desktop pet's own progress kept when it is activated again, one retry with fresh addresses;
// against a scripted server, a clip that stalls half-way fails instead of waiting for ever.
#include "base/await_blocking.h"
#include "data/models/action_regeneration.h"
#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "core/network/api_exception.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_asset_readiness.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/media_files.h"
#include "support/test_cloud.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using namespace std::chrono_literals;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {
// A signed-in devcloud with one completed generated pet.
struct GeneratedPet {
    DevCloud cloud;
    QTemporaryDir dir;
    SelectedPetRef ref;
    GeneratedPet() {
        cloud.signIn();
        PetOrderService orders(cloud.client(),
                               std::make_unique<PetCreationService>(cloud.client(), dir.path(), QStringLiteral("cdn.example.com")));
        Pet pet;
        pet.name = QStringLiteral("豆豆");
        pet.uploadedImagePaths = {tamora::test::writePhoto(dir.path(), QStringLiteral("p.png"))};
        PetOrder order = awaitBlocking(orders.createOrder(QStringLiteral("desktop-5-5"), pet,
                                                          LevelingState::initial(PetVersion::standard), PetStats::defaults()));
        cloud.pay(order.orderId);
        QTRY_VERIFY_WITH_TIMEOUT((order = awaitBlocking(orders.getOrder(order.orderId))).status == PetOrderStatus::completed,
                                 60000);
        ref.petId = order.petId;
        ref.orderId = order.orderId;
    }
};
} // namespace

class TestPetActivation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activatesAndKeepsProgressOfTheDesktopPet();
    void retriesOnceWithFreshAddresses();
    void installsARegeneratedClipIntoTheDesktopPetOnly();
    void stalledClipFailsAndCanBeRetried();
};

void TestPetActivation::activatesAndKeepsProgressOfTheDesktopPet() {
    GeneratedPet rig;
    QTemporaryDir support;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetActivationService service(rig.cloud.client(), support.path());
    PetActivationCoordinator coordinator(scope, service);

    // Another pet is on the desktop with today's counters.
    scope.statsProvider().replace(PetStats::defaults().copyWith({.intimacy = 20, .interactionDay = 77, .todayInteractions = 6}));
    const PetActivationSnapshot first = awaitBlocking(coordinator.activate(rig.ref));
    QCOMPARE(scope.appModeProvider().state(), AppMode::pet);
    QCOMPARE(scope.draftPetProvider().state().id, rig.ref.petId);
    QCOMPARE(scope.draftPetProvider().state().name, QStringLiteral("豆豆"));
    QVERIFY(PetAssetReadiness::isReady(first.pet));
    QVERIFY(first.pet.generatedAssetPaths.at("idle").startsWith(support.path() + QStringLiteral("/pets/generated/") +
                                                                  rig.ref.petId + u'/' + *rig.ref.orderId + u'/'));
    QCOMPARE(first.stats.intimacy, 50);          // the server's stats
    QCOMPARE(first.stats.todayInteractions, 6);  // today's counters kept
    QCOMPARE(first.stats.interactionDay, 77);
    QCOMPARE(awaitBlocking(rig.cloud.prefs().repository().loadSelectedPetRef()), std::optional<SelectedPetRef>(rig.ref));

    // The user cares for the pet; then "放出桌面" / "召唤" on the same pet again.
    scope.statsProvider().replace(first.stats.copyWith({.intimacy = 93, .satiety = 81, .todayInteractions = 9}));
    scope.levelingProvider().addGrowth(40);
    const LevelingState grown = scope.levelingProvider().state();
    // A clip on disk of the wrong size is replaced on the next activation.
    const QString idle = first.pet.generatedAssetPaths.at("idle");
    const qint64 idleSize = QFileInfo(idle).size();
    {
        QFile f(idle);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("short");
    }
    const PetActivationSnapshot again = awaitBlocking(coordinator.activate(rig.ref));
    QCOMPARE(again.stats.intimacy, 93);
    QCOMPARE(again.stats.satiety, 81);
    QCOMPARE(scope.statsProvider().state().intimacy, 93);
    QCOMPARE(scope.levelingProvider().state().growthPoints, grown.growthPoints);
    QCOMPARE(awaitBlocking(rig.cloud.prefs().repository().loadStats()).intimacy, 93);
    QCOMPARE(QFileInfo(idle).size(), idleSize);
    QDirIterator it(support.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) QVERIFY(!it.next().endsWith(QStringLiteral(".part")));
}

void TestPetActivation::retriesOnceWithFreshAddresses() {
    GeneratedPet rig;
    QTemporaryDir support;
    PetActivationService service(rig.cloud.client(), support.path());
    UserPetDetail stale = awaitBlocking(service.getDetail(rig.ref));
    QCOMPARE(stale.actions.size(), 17);
    for (PetAction& a : stale.actions) a.expiresAt = QDateTime::currentMSecsSinceEpoch() + 10'000;
    const PetActivationSnapshot snap = awaitBlocking(service.materialize(rig.ref, stale));
    QVERIFY(PetAssetReadiness::isReady(snap.pet));

    // Every address refused, also the fresh ones: the incomplete-assets error.
    QTemporaryDir other;
    PetActivationService second(rig.cloud.client(), other.path());
    rig.cloud.setFaults({{"expireUrls", true}});
    try {
        awaitBlocking(second.materialize(rig.ref, std::nullopt));
        QFAIL("activation with refused downloads succeeded");
    } catch (const ApiException& e) {
        QCOMPARE(e.code(), Json("PET_ASSETS_INCOMPLETE"));
        QVERIFY2(e.message().startsWith(QStringLiteral("宠物资源尚未下载完成，暂时无法放出桌面，请检查网络后重试：下载宠物动作失败: HTTP 403")),
                 qPrintable(e.message()));
        QCOMPARE(e.httpStatus(), std::optional<int>(403));
    }
}

// A regenerated take goes into the pet on the desktop under a file of its own; calls run one after
// another, a failed one does not hold up the next, and a pet that is not on the desktop is left be.
void TestPetActivation::installsARegeneratedClipIntoTheDesktopPetOnly() {
    GeneratedPet rig;
    QTemporaryDir support;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetActivationService service(rig.cloud.client(), support.path());
    PetActivationCoordinator coordinator(scope, service);
    const PetActivationSnapshot first = awaitBlocking(coordinator.activate(rig.ref));
    const QString oldFeed = first.pet.generatedAssetPaths.at("feed");

    PetOrderService orders(rig.cloud.client(), nullptr);
    const ActionRegenerationResult submitted =
        awaitBlocking(orders.regenerateAction(QStringLiteral("feed"), QStringLiteral("regen-a"), *rig.ref.orderId));
    rig.cloud.advanceClock(60 * 1000);
    UserPetDetail detail;
    QTRY_VERIFY_WITH_TIMEOUT((detail = awaitBlocking(service.getDetail(rig.ref))).regeneration &&
                                 detail.regeneration->latestSucceededForAction(QStringLiteral("feed")),
                             60000);
    const ActionRegenerationTask done = *detail.regeneration->latestSucceededForAction(QStringLiteral("feed"));
    QCOMPARE(done.id, submitted.task.id);

    // The unfinished take is refused; the finished one queued behind it still goes in.
    QCoro::Task<bool> early = coordinator.applyRegeneratedAction(detail, submitted.task);
    QCoro::Task<bool> late = coordinator.applyRegeneratedAction(detail, done);
    QVERIFY(awaitBlocking(std::move(late)));
    try {
        awaitBlocking(std::move(early));
        QFAIL("an unfinished regeneration was installed");
    } catch (const ApiException& e) {
        QCOMPARE(e.code(), Json("INVALID_REGENERATION_TASK"));
        QCOMPARE(e.message(), QStringLiteral("动作重做尚未完成"));
    }
    const Pet pet = scope.draftPetProvider().state();
    const QString newFeed = pet.generatedAssetPaths.at("feed");
    QVERIFY2(newFeed.contains(u"/feed-" + done.id + u'-'), qPrintable(newFeed));
    QVERIFY(QFileInfo(newFeed).size() > 0);
    QVERIFY(QFileInfo::exists(oldFeed)); // the earlier take stays on disk
    QCOMPARE(pet.generatedAssetPaths.at("idle"), first.pet.generatedAssetPaths.at("idle"));
    QCOMPARE(awaitBlocking(rig.cloud.prefs().repository().loadPet())->generatedAssetPaths.at("feed"), newFeed);

    // Another pet's take is not the desktop pet's business: nothing is downloaded or changed.
    UserPetDetail other = detail;
    other.ref.petId = QStringLiteral("someone-else");
    QVERIFY(!awaitBlocking(coordinator.applyRegeneratedAction(other, done)));
    QCOMPARE(scope.draftPetProvider().state(), pet);
}

// A plaza pet whose clip drips in a byte every 2 s: the download gives up after the inactivity
// limit, the fresh addresses stall too, and the user gets the failure instead of a release that
// never ends; the next try, with the clip served again, puts the pet on the desktop.
void TestPetActivation::stalledClipFailsAndCanBeRetried() {
    TestCloud cloud;
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    const QString clipUrl = QStringLiteral("http://127.0.0.1:%1/files/idle.mp4").arg(cloud.http.port());
    const Json detail = {{"code", 0},
                         {"data",
                          {{"item",
                            {{"petId", "p1"},
                             {"sourceType", "claimed"},
                             {"claimId", "c1"},
                             {"name", "团团"},
                             {"actions", Json::array({{{"key", "idle"}, {"url", clipUrl.toStdString()}, {"size", 1000}}})}}}}}};
    cloud.http.setDefault(HttpFixture::json(QByteArray::fromStdString(detail.dump())));
    HttpFixture::Response dripping{.headers = {{"Content-Type", "video/mp4"}}};
    dripping.stream = HttpFixture::Response::Stream{.length = 1000, .dripMs = 2000};
    cloud.http.respond("/files/idle.mp4", dripping);
    cloud.http.respond("/files/idle.mp4", dripping);
    cloud.http.respond("/files/idle.mp4", {.body = QByteArray(1000, 'v'), .headers = {{"Content-Type", "video/mp4"}}});

    QTemporaryDir support;
    DownloadLimits limits;
    limits.idleTimeout = 300ms;
    PetActivationService service(cloud.client(), support.path(), limits);
    SelectedPetRef ref;
    ref.sourceType = PetSourceType::claimed;
    ref.petId = QStringLiteral("p1");
    ref.claimId = QStringLiteral("c1");
    try {
        awaitBlocking(service.materialize(ref, std::nullopt));
        QFAIL("a stalled clip was taken as downloaded");
    } catch (const ApiException& e) {
        QCOMPARE(e.code(), Json("PET_ASSETS_INCOMPLETE"));
        QCOMPARE(e.message(), QStringLiteral("宠物资源尚未下载完成，暂时无法放出桌面，请检查网络后重试：下载宠物动作超时"));
    }
    QCOMPARE(cloud.http.paths().count("/files/idle.mp4"), 2); // the first try and the fresh addresses
    QDirIterator parts(support.path(), QDir::Files, QDirIterator::Subdirectories);
    while (parts.hasNext()) QVERIFY(!parts.next().endsWith(QStringLiteral(".part")));

    const PetActivationSnapshot snapshot = awaitBlocking(service.materialize(ref, std::nullopt));
    QCOMPARE(QFileInfo(snapshot.pet.generatedAssetPaths.at("idle")).size(), 1000);
}

QTEST_GUILESS_MAIN(TestPetActivation)
#include "test_pet_activation.moc"
