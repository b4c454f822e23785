// The pet library against devcloud: a user with a finished pet, a claimed pet and a pet still
// being made; the list, details, renames, and the controller's loads.
#include "base/await_blocking.h"
#include "base/errors.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/pet_library_api.h"
#include "features/pet_library/pet_library_controller.h"
#include "support/devcloud_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;

namespace {
// Generation takes ten minutes of devcloud's clock, so a pet paid for stays "generating" while
// the clock is not moved on.
struct Library {
    DevCloud cloud{{QStringLiteral("--generation"), QStringLiteral("10m")}};
    SelectedPetRef finished;
    SelectedPetRef claimed;
    SelectedPetRef generating;

    Library() {
        cloud.signIn();
        const PetOrder first = cloud.createPaidOrder(QStringLiteral("desktop-1-1"), QStringLiteral("豆豆"));
        finished.petId = first.petId;
        finished.orderId = first.orderId;
        PetOrderService orders(cloud.client(), nullptr);
        // Move the clock only once the generation has started, so that it ends.
        QTRY_VERIFY_WITH_TIMEOUT(awaitBlocking(orders.getOrder(first.orderId)).status == PetOrderStatus::generating, 20000);
        cloud.advanceClock(11 * 60 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(awaitBlocking(orders.getOrder(first.orderId)).status == PetOrderStatus::completed, 60000);

        claimed.sourceType = PetSourceType::claimed;
        claimed.claimId = cloud.claimPlazaCat();

        const PetOrder second = cloud.createPaidOrder(QStringLiteral("desktop-2-2"), QStringLiteral("团子"));
        generating.petId = second.petId;
        generating.orderId = second.orderId;
    }

    const UserPetListItem* find(const QList<UserPetListItem>& items, const SelectedPetRef& ref) const {
        for (const UserPetListItem& item : items) {
            if (item.listKey() == ref.storageKey()) return &item;
        }
        return nullptr;
    }
};

QString failureOf(QCoro::Task<QString> task) {
    try {
        awaitBlocking(std::move(task));
    } catch (const ArgumentError& e) {
        return QStringLiteral("argument ") + e.name() + u' ' + e.message();
    } catch (const ApiException& e) {
        return QStringLiteral("api ") + e.message();
    }
    return {};
}
} // namespace

class TestPetLibrary final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listAnswers_data();
    void listAnswers();
    void listDetailAndRename();
    void controllerLoads();
    void controllerFailures();
    void requestsAndAccountChanges();
    void regeneratedClipGetsItsOwnFile();
};

void TestPetLibrary::listAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("keys"); // the rows' list keys, or "error: <message>"
    const QString row = QStringLiteral(R"({"orderId":"o1","petId":"p1"})");
    QTest::newRow("items in data") << (u"{\"code\":0,\"data\":{\"items\":[" + row + u"]}}") << "generated:o1";
    QTest::newRow("list when no items") << (u"{\"code\":0,\"data\":{\"items\":null,\"list\":[" + row + u"]}}")
                                        << "generated:o1";
    QTest::newRow("neither is an empty library") << R"({"code":0,"data":{}})" << "";
    QTest::newRow("rows beside data that is not an object") << (u"{\"data\":7,\"items\":[" + row + u"]}") << "generated:o1";
    QTest::newRow("shared pets and non-objects left out")
        << (u"{\"items\":[1,\"x\",{\"sourceType\":\"Share-Claim\",\"petId\":\"p2\",\"claimId\":\"c2\"},"
            u"{\"source\":\"claim\",\"petId\":\"p3\",\"claimId\":\"c3\"}," + row + u"]}")
        << "claimed:c3 generated:o1";
    QTest::newRow("rows not a list") << R"({"items":{"a":1}})" << "error: 宠物列表响应中的 items 不是数组";
    QTest::newRow("one unreadable row fails the list") << (u"{\"items\":[" + row + u",{\"orderId\":\"o2\"}]}")
                                                       << "error: 宠物列表记录缺少 petId";
}

void TestPetLibrary::listAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, keys);
    QStringList got;
    try {
        for (const UserPetListItem& item : petLibraryItemsFromAnswer(Json::parse(answer.toStdString()))) {
            got << item.listKey();
        }
    } catch (const FormatException& e) {
        got << u"error: " + e.message();
    }
    QCOMPARE(got.join(u' '), keys);
}

void TestPetLibrary::listDetailAndRename() {
    Library lib;
    PetLibraryApi api(lib.cloud.client());
    const QList<UserPetListItem> items = awaitBlocking(api.getList());
    QCOMPARE(items.size(), 3);
    const UserPetListItem* finished = lib.find(items, lib.finished);
    const UserPetListItem* generating = lib.find(items, lib.generating);
    const UserPetListItem* claimedRow = nullptr;
    for (const UserPetListItem& item : items) {
        if (item.ref.sourceType == PetSourceType::claimed) claimedRow = &item;
    }
    QVERIFY(finished && generating && claimedRow);
    QCOMPARE(items.first().listKey(), generating->listKey()); // newest first
    QCOMPARE(finished->pet.name, QStringLiteral("豆豆"));
    QVERIFY(finished->canOpenDetail() && !finished->isGenerating());
    QVERIFY(generating->isGenerating() && !generating->canOpenDetail());
    QVERIFY(claimedRow->canOpenDetail() && !claimedRow->orderStatus);
    QCOMPARE(claimedRow->ref.claimId, lib.claimed.claimId);
    QVERIFY(finished->coverUrl && finished->coverExpiresAt > 0);
    lib.claimed.petId = claimedRow->ref.petId;

    // The finished pet's detail: its clips with Chinese labels and addresses, and its quota.
    const UserPetDetail detail = awaitBlocking(api.getDetail(lib.finished));
    QCOMPARE(detail.ref, lib.finished);
    QCOMPARE(detail.name, QStringLiteral("豆豆"));
    QVERIFY(!detail.actions.isEmpty());
    QCOMPARE(detail.actionsByKey.size(), std::size_t(detail.actions.size()));
    for (const PetAction& action : detail.actions) {
        QVERIFY2(action.url && action.expiresAt > 0, qPrintable(action.key));
        QVERIFY2(action.label != action.key, qPrintable(action.key));
    }
    QVERIFY(detail.regeneration);
    QVERIFY(detail.regeneration->eligible);
    QCOMPARE(detail.regeneration->remaining, qint64(2));

    const UserPetDetail claimedDetail = awaitBlocking(api.getDetail(lib.claimed));
    QCOMPARE(claimedDetail.ref, lib.claimed);
    QVERIFY(!claimedDetail.actions.isEmpty());
    QVERIFY(!claimedDetail.regeneration);

    // Blank names never reach the server; names travel trimmed and come back as stored, emoji
    // (two UTF-16 units each) included.
    QCOMPARE(failureOf(api.renamePet(lib.finished, QStringLiteral(" \t "))), QStringLiteral("argument name 宠物名字不能为空"));
    const QString nineEmoji = QString::fromUtf8("🐶🐱🐭🐹🐰🦊🐻🐼🐨");
    QCOMPARE(awaitBlocking(api.renamePet(lib.finished, u"  " + nineEmoji + u" ")), nineEmoji);
    QCOMPARE(awaitBlocking(api.renamePet(lib.claimed, QStringLiteral("咪咪"))), QStringLiteral("咪咪"));
    const QList<UserPetListItem> renamed = awaitBlocking(api.getList());
    QCOMPARE(lib.find(renamed, lib.finished)->pet.name, nineEmoji);
    QCOMPARE(lib.find(renamed, lib.claimed)->pet.name, QStringLiteral("咪咪"));
    // The server's own limit comes back as its message.
    QVERIFY(failureOf(api.renamePet(lib.claimed, QString(21, u'喵'))).startsWith(u"api "));
}

void TestPetLibrary::controllerLoads() {
    Library lib;
    PetLibraryController controller(PetLibraryApi(lib.cloud.client()), nullptr);
    QCOMPARE(controller.state(), PetLibraryState{});

    // Two loads at once are one load.
    QList<PetLibraryState> seen;
    connect(&controller, &Notifier::changed, &controller, [&] { seen.append(controller.state()); });
    QCoro::Task<> first = controller.load();
    QCoro::Task<> second = controller.load();
    QVERIFY(controller.state().loading);
    awaitBlocking(std::move(second));
    awaitBlocking(std::move(first));
    QCOMPARE(controller.generation(), 1);
    QCOMPARE(controller.state().items.size(), 3);
    QVERIFY(controller.state().loaded && !controller.state().loading && !controller.state().error);
    QCOMPARE(seen.size(), 2); // loading, then loaded

    // Renaming in the list makes no call and touches only that pet.
    controller.updatePetName(lib.finished, QStringLiteral("小豆"));
    QCOMPARE(lib.find(controller.state().items, lib.finished)->pet.name, QStringLiteral("小豆"));
    QCOMPARE(lib.find(controller.state().items, lib.generating)->pet.name, QStringLiteral("团子"));

    // A failed cover reloads once until the next refresh.
    awaitBlocking(controller.refreshForCoverOnce());
    awaitBlocking(controller.refreshForCoverOnce());
    QCOMPARE(controller.generation(), 2);
    awaitBlocking(controller.refresh());
    awaitBlocking(controller.refreshForCoverOnce());
    QCOMPARE(controller.generation(), 4);

    // invalidate() during a load: the load's answer is dropped and the state stays initial.
    QCoro::Task<> dropped = controller.load();
    controller.invalidate();
    awaitBlocking(std::move(dropped));
    QCOMPARE(controller.state(), PetLibraryState{});
    // ... and the next load is a new one.
    awaitBlocking(controller.load());
    QCOMPARE(controller.state().items.size(), 3);
}

void TestPetLibrary::controllerFailures() {
    DevCloud cloud;
    // Not signed in: the order list is tried instead, which also needs a login.
    PetOrderService orders(cloud.client(), nullptr);
    PetLibraryController signedOut(PetLibraryApi(cloud.client()), &orders);
    awaitBlocking(signedOut.load());
    QCOMPARE(signedOut.state().error, std::optional<QString>(QStringLiteral("请先登录后继续")));
    QVERIFY(signedOut.state().loaded && !signedOut.state().loading);

    // A failure keeps the items already shown; the next good load clears the error.
    cloud.signIn();
    cloud.createPaidOrder(QStringLiteral("desktop-3-3"), QStringLiteral("可可"));
    PetLibraryController controller(PetLibraryApi(cloud.client()), &orders);
    awaitBlocking(controller.load());
    QCOMPARE(controller.state().items.size(), 1);
    cloud.stop();
    awaitBlocking(controller.load());
    QVERIFY(controller.state().error && !controller.state().error->isEmpty());
    QCOMPARE(controller.state().items.size(), 1);
    cloud.start();
    awaitBlocking(controller.load());
    QVERIFY(!controller.state().error);

    // Messages of other failures.
    QCOMPARE(petLibraryErrorMessage(std::make_exception_ptr(FormatException(QStringLiteral("宠物列表记录缺少 petId")))),
             QStringLiteral("宠物列表记录缺少 petId"));
    QCOMPARE(petLibraryErrorMessage(std::make_exception_ptr(std::runtime_error("boom"))),
             QStringLiteral("宠物库暂时无法连接，请稍后重试"));
}

void TestPetLibrary::requestsAndAccountChanges() {
    DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    QCOMPARE(scope.petLibraryRequestProvider().state(), PetLibraryRequest{});
    requestPetLibrary(scope, PetLibraryEntryReason::postAuth);
    requestPetLibrary(scope, PetLibraryEntryReason::browse);
    QCOMPARE(scope.petLibraryRequestProvider().state(), (PetLibraryRequest{PetLibraryEntryReason::browse, 2}));

    // One controller per account: a sign-in or sign-out starts afresh.
    QPointer<PetLibraryController> before = &petLibraryControllerProvider(scope);
    QCOMPARE(&petLibraryControllerProvider(scope), before.data());
    markAuthSessionChanged(scope);
    PetLibraryController& after = petLibraryControllerProvider(scope);
    QVERIFY(&after != before.data());
    QCOMPARE(after.state(), PetLibraryState{});
    QTRY_VERIFY(before.isNull());
}

void TestPetLibrary::regeneratedClipGetsItsOwnFile() {
    Library lib;
    PetOrderService orders(lib.cloud.client(), nullptr);
    const ActionRegenerationResult submitted =
        awaitBlocking(orders.regenerateAction(QStringLiteral("feed"), QStringLiteral("regen-1"), *lib.finished.orderId));
    QCOMPARE(submitted.task.actionKey, QStringLiteral("feed"));
    QVERIFY(!submitted.task.isTerminal());
    QVERIFY(submitted.summary.remaining < 2);
    QCOMPARE(submitted.summary.allTasks().size(), 1);

    // Once the task has succeeded, the detail names it as the latest take of "feed", and
    // activation stores that take under a file named after the task; other clips keep theirs.
    lib.cloud.advanceClock(60 * 1000);
    PetLibraryApi api(lib.cloud.client());
    UserPetDetail detail;
    QTRY_VERIFY_WITH_TIMEOUT((detail = awaitBlocking(api.getDetail(lib.finished))).regeneration &&
                                 detail.regeneration->latestSucceededForAction(QStringLiteral("FEED")),
                             60000);
    QCOMPARE(detail.regeneration->latestSucceededForAction(QStringLiteral("feed"))->id, submitted.task.id);
    QTemporaryDir support;
    PetActivationService service(lib.cloud.client(), support.path());
    const PetActivationSnapshot snapshot = awaitBlocking(service.materialize(lib.finished, detail));
    const AssetPathMap& paths = snapshot.pet.generatedAssetPaths;
    QVERIFY2(paths.at(QStringLiteral("feed")).contains(u"/feed-" + submitted.task.id + u'-'), qPrintable(paths.at(QStringLiteral("feed"))));
    QVERIFY(!paths.at(QStringLiteral("idle")).contains(submitted.task.id));
}

QTEST_MAIN(TestPetLibrary)
#include "test_pet_library.moc"
