// The library page against devcloud: the cards of a user's pets, summoning one pet at a time
// (the pet already on the desktop keeps its stats and level), request serials, polling of pets
// still being made (stopped in the background, resumed in the foreground), the empty and
// failing library, and the chip texts of a pet being made.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/leveling/leveling_notifier.h"
#include "core/persistence/app_state_repository.h"
#include "core/stats/stats_notifier.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/pet_library_controller.h"
#include "features/pet_library/widgets/pet_library_list.h"
#include "features/pet_library/widgets/pet_library_page.h"
#include "support/devcloud_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;

namespace {

void press(QWidget* widget) {
    QVERIFY2(widget, "control not found");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The list's cards as assistive technology sees them.
QList<QAccessibleInterface*> cards(PetLibraryListView* list) {
    QList<QAccessibleInterface*> out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        if (QAccessibleInterface* child = iface->child(i); child && child->role() == QAccessible::ListItem) out << child;
    }
    return out;
}

QString cardDescription(PetLibraryListView* list, const QString& key) {
    const int row = qobject_cast<PetLibraryListModel*>(list->model())->rowOf(key);
    return row < 0 ? QString() : cards(list).value(row)->text(QAccessible::Description);
}

QStringList snackTexts(QWidget* page) {
    QStringList texts;
    for (QLabel* bar : page->window()->findChildren<QLabel*>(QStringLiteral("snack_bar"))) texts << bar->text();
    return texts;
}

SelectedPetRef claimedRef(const QString& claimId) {
    SelectedPetRef ref;
    ref.sourceType = PetSourceType::claimed;
    ref.claimId = claimId;
    return ref;
}

// The page over one devcloud user, with the app's order service pointed at that devcloud.
struct Rig {
    DevCloud cloud;
    PetOrderService orders{cloud.client(), nullptr};
    explicit Rig(QStringList args = {}) : cloud(std::move(args)) {
        cloud.signIn();
        setPetOrderServiceForTesting(&orders);
    }
    ~Rig() { setPetOrderServiceForTesting(nullptr); }
};

} // namespace

class TestPetLibraryPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void generatingLabels_data();
    void generatingLabels();
    void subtitles_data();
    void subtitles();
    void listsPetsAndSummonsOneAtATime();
    void pollsUnfinishedOrdersWhileShown();
    void emptyAndFailingLibrary();

private:
    QTemporaryDir m_home;
};

void TestPetLibraryPage::initTestCase() {
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
}

void TestPetLibraryPage::generatingLabels_data() {
    QTest::addColumn<int>("listStatus");
    QTest::addColumn<int>("polledStatus"); // -1: nothing polled yet
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("total"); // -1: no progress in the polled order
    QTest::addColumn<QString>("label");
    const int paid = static_cast<int>(PetOrderStatus::paid);
    const int queued = static_cast<int>(PetOrderStatus::generationQueued);
    const int generating = static_cast<int>(PetOrderStatus::generating);
    QTest::newRow("paid in the list") << paid << -1 << 0 << -1 << "等待生成";
    QTest::newRow("queued in the list") << queued << -1 << 0 << -1 << "生成中";
    QTest::newRow("polled status wins over the list") << paid << generating << 2 << 5 << "生成中 2/5";
    QTest::newRow("polled paid waits whatever the list says") << generating << paid << 0 << 5 << "等待生成";
    QTest::newRow("no total") << generating << generating << 0 << 0 << "生成中";
    QTest::newRow("no progress") << queued << generating << 0 << -1 << "生成中";
}

void TestPetLibraryPage::generatingLabels() {
    QFETCH(int, listStatus);
    QFETCH(int, polledStatus);
    QFETCH(int, completed);
    QFETCH(int, total);
    QFETCH(QString, label);
    UserPetListItem item;
    item.ref.orderId = QStringLiteral("o1");
    item.orderStatus = static_cast<PetOrderStatus>(listStatus);
    std::optional<PetOrder> polled;
    if (polledStatus >= 0) {
        polled = PetOrder{};
        polled->status = static_cast<PetOrderStatus>(polledStatus);
        if (total >= 0) polled->progressDetail = PetGenerationProgress{QStringLiteral("POLL_VIDEOS"), completed, total};
    }
    QCOMPARE(petGeneratingLabel(item, polled), label);
}

void TestPetLibraryPage::subtitles_data() {
    QTest::addColumn<bool>("claimed");
    QTest::addColumn<qint64>("acquiredAt");
    QTest::addColumn<QString>("subtitle");
    const qint64 morning = QDateTime(QDate(2027, 1, 2), QTime(9, 5, 42)).toMSecsSinceEpoch();
    QTest::newRow("claimed") << true << morning << "猫咪 · 广场领取 · 2027-01-02 09:05";
    QTest::newRow("generated") << false << morning << "猫咪 · 标准版 · 2027-01-02 09:05";
    QTest::newRow("no time") << true << qint64(0) << "猫咪 · 广场领取 · 时间未知";
}

// The library writes dates as the plaza does ("2027-01-02"), with the time of day to the minute,
// whatever the system's locale.
void TestPetLibraryPage::subtitles() {
    QFETCH(bool, claimed);
    QFETCH(qint64, acquiredAt);
    QFETCH(QString, subtitle);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    UserPetListItem item;
    item.ref.sourceType = claimed ? PetSourceType::claimed : PetSourceType::generated;
    item.pet.category = PetCategory::cat;
    if (!claimed) item.version = PetVersion::standard;
    item.acquiredAt = acquiredAt;
    const QString got = petLibrarySubtitle(item);
    QLocale::setDefault(before);
    QCOMPARE(got, subtitle);
}

void TestPetLibraryPage::listsPetsAndSummonsOneAtATime() {
    Rig rig({QStringLiteral("--claim-limit"), QStringLiteral("2")});
    const QStringList claims = rig.cloud.claimPlazaPets("cat", 2);
    QCOMPARE(claims.size(), 2);
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetLibraryPage page(scope, {.embedded = false});
    page.resize(480, 760);
    page.show();

    PetLibraryListView* list = page.list();
    QTRY_COMPARE_WITH_TIMEOUT(page.model()->rowCount(), 2, 15000);
    QCOMPARE(page.handledSerial(), 0);
    QTRY_COMPARE(cards(list).size(), 2);
    const QString first = claimedRef(claims[0]).storageKey();
    const QString second = claimedRef(claims[1]).storageKey();
    // Standing alone and browsing: a back button; the list is not empty: "新增宠物".
    QVERIFY(page.findChild<QToolButton*>(QStringLiteral("pet_library_back"))->isVisible());
    QVERIFY(page.findChild<QPushButton*>(QStringLiteral("add_pet_button"))->isVisible());
    for (const QString& key : {first, second}) {
        QVERIFY2(cardDescription(list, key).contains(QStringLiteral("猫咪 · 广场领取 · ")), qPrintable(cardDescription(list, key)));
        QVERIFY(!cardDescription(list, key).contains(QStringLiteral("当前")));
        // Buttons are placed for the rows in view once the view has laid them out.
        QTRY_VERIFY(list->summonButton(key) && list->summonButton(key)->isEnabled());
    }
    // Cards are 12 px apart.
    const QRect a = list->visualRect(page.model()->index(0, 0));
    const QRect b = list->visualRect(page.model()->index(1, 0));
    QCOMPARE(b.top() - a.bottom() - 1, PetLibraryListView::kSpacing);

    // While the first pet is summoned, every button is disabled and its own says "召唤中".
    press(list->summonButton(first));
    QTRY_COMPARE(page.summoningKey(), std::optional<QString>(first));
    QCOMPARE(list->summonButton(first)->accessibleName(), QStringLiteral("召唤中"));
    QVERIFY(!list->summonButton(first)->isEnabled());
    QVERIFY(!list->summonButton(second)->isEnabled());
    press(list->summonButton(second)); // ignored: one summon at a time
    QTRY_VERIFY_WITH_TIMEOUT(!page.summoningKey(), 60000);
    QCOMPARE(scope.appModeProvider().state(), AppMode::pet);
    const std::optional<SelectedPetRef> stored = awaitBlocking(scope.appStateRepositoryProvider().loadSelectedPetRef());
    QVERIFY(stored);
    QCOMPARE(stored->storageKey(), first);
    QVERIFY(list->summonButton(second)->isEnabled());
    QCOMPARE(list->summonButton(first)->accessibleName(), QStringLiteral("召唤"));

    // Summoning the pet already on the desktop keeps what the user built up with it.
    scope.statsProvider().replace(scope.statsProvider().state().copyWith({.intimacy = 93, .satiety = 81}));
    scope.levelingProvider().addGrowth(40);
    const qint64 growth = scope.levelingProvider().state().growthPoints;
    scope.appModeProvider().enterHomeMode();
    press(list->summonButton(first));
    QTRY_COMPARE_WITH_TIMEOUT(scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY(!page.summoningKey());
    QCOMPARE(scope.statsProvider().state().intimacy, 93);
    QCOMPARE(scope.statsProvider().state().satiety, 81);
    QCOMPARE(scope.levelingProvider().state().growthPoints, growth);

    // A new request reads the stored pet again: its card is now "当前". The same serial again
    // loads nothing.
    PetLibraryController& controller = petLibraryControllerProvider(scope);
    const int loads = controller.generation();
    requestPetLibrary(scope, PetLibraryEntryReason::postAuth);
    QTRY_COMPARE(page.handledSerial(), 1);
    QTRY_VERIFY(controller.generation() > loads);
    QTRY_VERIFY(!controller.state().loading);
    QTRY_VERIFY(cardDescription(list, first).startsWith(QStringLiteral("当前")));
    QVERIFY(!cardDescription(list, second).contains(QStringLiteral("当前")));
    QVERIFY(!page.findChild<QToolButton*>(QStringLiteral("pet_library_back"))->isVisible()); // not browsing
    const int reloaded = controller.generation();
    scope.petLibraryRequestProvider().set(scope.petLibraryRequestProvider().state());
    QTest::qWait(50);
    QCOMPARE(controller.generation(), reloaded);

    // A card opens its pet's detail.
    cards(list).at(page.model()->rowOf(second))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(scope.appModeProvider().state(), AppMode::petDetail);
    QVERIFY(scope.petDetailRequestProvider().state());
    QCOMPARE(scope.petDetailRequestProvider().state()->pet.storageKey(), second);

    // A summon that fails says so and leaves the buttons usable.
    rig.cloud.stop();
    press(list->summonButton(second));
    QTRY_COMPARE_WITH_TIMEOUT(snackTexts(&page).size(), 1, 60000);
    QVERIFY(!page.summoningKey());
    QVERIFY(list->summonButton(first)->isEnabled() && list->summonButton(second)->isEnabled());
    QCOMPARE(awaitBlocking(scope.appStateRepositoryProvider().loadSelectedPetRef())->storageKey(), first);
}

void TestPetLibraryPage::pollsUnfinishedOrdersWhileShown() {
    // Generation takes ten minutes of devcloud's clock: the pet stays in the making until the
    // clock is moved on.
    Rig rig({QStringLiteral("--generation"), QStringLiteral("10m")});
    const PetOrder order = rig.cloud.createPaidOrder(QStringLiteral("library-page-1"), QStringLiteral("团子"));
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetLibraryPage page(scope, {.embedded = true});
    page.resize(480, 760);
    page.show();

    PetLibraryListView* list = page.list();
    QTRY_COMPARE_WITH_TIMEOUT(page.model()->rowCount(), 1, 15000);
    const QString key = page.model()->row(0).item.listKey();
    // Embedded: no back button even when browsing. A pet being made cannot be summoned or opened.
    QVERIFY(!page.findChild<QToolButton*>(QStringLiteral("pet_library_back"))->isVisible());
    QVERIFY(!list->summonButton(key));
    QTRY_COMPARE(page.polledOrderIds(), QList<QString>{order.orderId});
    // The first poll brings the progress of the clips.
    QTRY_VERIFY_WITH_TIMEOUT(page.model()->row(0).generatingLabel.startsWith(QStringLiteral("生成中 0/")), 15000);
    QVERIFY(cardDescription(list, key).startsWith(QStringLiteral("生成中 0/")));
    list->openCard(0);
    QCOMPARE(scope.appModeProvider().state(), AppMode::home);

    // A shown window without the focus keeps polling; hidden, nothing is polled; shown again,
    // polling starts again.
    page.onApplicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(page.polledOrderIds(), QList<QString>{order.orderId});
    QVERIFY(rig.orders.findWatch(order.orderId));
    page.onApplicationStateChanged(Qt::ApplicationHidden);
    QVERIFY(page.polledOrderIds().isEmpty());
    QVERIFY(!rig.orders.findWatch(order.orderId));
    page.onApplicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(page.polledOrderIds(), QList<QString>{order.orderId});

    // Once the order ends the list reloads: the finished pet can be summoned, nothing is polled.
    rig.cloud.advanceClock(11 * 60 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(list->summonButton(key), 30000);
    QVERIFY(page.model()->row(0).generatingLabel.isEmpty());
    QVERIFY(page.polledOrderIds().isEmpty());
    QVERIFY(page.finishedOrders().isEmpty());
    QVERIFY(snackTexts(&page).isEmpty()); // a completed order says nothing
}

void TestPetLibraryPage::emptyAndFailingLibrary() {
    Rig rig;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetLibraryPage page(scope, {.embedded = true});
    page.resize(480, 760);
    page.show();
    // The empty state is built once the library turns out empty.
    QWidget* empty = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((empty = page.findChild<QWidget*>(QStringLiteral("pet_library_empty"))) && empty->isVisible(),
                             15000);
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("add_pet_button"))->isVisible());

    // A failed load shows its card with "重试"; with no pets the card is all there is.
    rig.cloud.stop();
    press(page.findChild<QToolButton*>(QStringLiteral("pet_library_refresh")));
    QWidget* error = page.findChild<QWidget*>(QStringLiteral("pet_library_error"));
    QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 30000);
    QVERIFY(!page.findChild<QLabel*>(QStringLiteral("pet_library_error_text"))->text().isEmpty());
    QVERIFY(!empty->isVisible());
    QVERIFY(!page.list()->isVisible());
    rig.cloud.start();
    press(page.findChild<QPushButton*>(QStringLiteral("pet_library_retry")));
    QTRY_VERIFY_WITH_TIMEOUT(empty->isVisible(), 30000);
    QVERIFY(!error->isVisible());

    // "创建宠物" starts the creation flow, coming back to the "my" tab.
    scope.customizationOriginTabProvider().set(HomeTab::plaza);
    press(page.findChild<QPushButton*>(QStringLiteral("pet_library_create")));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::setup);
    QCOMPARE(scope.customizationOriginTabProvider().state(), HomeTab::my);
}

QTEST_MAIN(TestPetLibraryPage)
#include "test_pet_library_page.moc"
