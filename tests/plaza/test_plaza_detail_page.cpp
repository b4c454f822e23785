// The plaza detail page against devcloud: the cat loads with its first clip and its quota, a pull
// to refresh keeps the chosen clip, the back button stays disabled until the claimed pet is on
// the desktop, and a pet taken down sends the user back to the plaza with a notice.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "features/plaza/plaza_claim_flow.h"
#include "features/plaza/widgets/plaza_detail_page.h"
#include "support/devcloud_fixture.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;

namespace {
QStringList plazaCats(DevCloud& cloud) {
    const Json page = {{"pageIndex", 1}, {"pageSize", 50}};
    const Json list = awaitBlocking(cloud.client().call(QStringLiteral("pet/pub/plaza/list"), RequestAuthPolicy::none, page));
    QStringList ids;
    for (const Json& item : list["data"]["items"]) {
        if (item.value("category", std::string()) == "cat") ids << toQString(item.value("id", std::string()));
    }
    return ids;
}

template <typename T = QWidget>
T* named(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}
} // namespace

class TestPlazaDetailPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void showsTheCatAndClaimsIt();
    void takenDownPetLeavesForThePlaza();

private:
    QTemporaryDir m_home;
};

void TestPlazaDetailPage::showsTheCatAndClaimsIt() {
    DevCloud cloud;
    cloud.signIn();
    const QString cat = plazaCats(cloud).first();
    AppScope scope({.repository = &cloud.prefs().repository()});
    openPlazaDetail(scope, cat);
    PlazaDetailPage page(scope);
    page.resize(480, 760);
    page.show();

    QTRY_VERIFY_WITH_TIMEOUT(page.detail().has_value(), 15000);
    QCOMPARE(page.detail()->id, cat);
    QCOMPARE(page.selectedActionKey(), std::optional<QString>(page.detail()->actions.first().key));
    auto* claim = named<QAbstractButton>(page, "plaza_claim_button");
    QVERIFY(claim);
    QTRY_COMPARE_WITH_TIMEOUT(claim->text(), QStringLiteral("免费领取（剩余 1 次）"), 15000);
    auto* back = named<QAbstractButton>(page, "plaza_detail_back");
    QVERIFY(back && back->isEnabled());
    QCOMPARE(back->toolTip(), QStringLiteral("返回宠物广场"));

    // Another clip chosen in the grid survives a pull to refresh.
    auto* feed = named<QAbstractButton>(page, "pet_detail_action_feed");
    QVERIFY(feed);
    feed->click();
    QTRY_COMPARE(page.selectedActionKey(), std::optional<QString>(QStringLiteral("feed")));
    page.reload();
    QTRY_VERIFY_WITH_TIMEOUT(!page.findChild<PetPreviewScaffold*>()->model().loading, 15000);
    QCOMPARE(page.selectedActionKey(), std::optional<QString>(QStringLiteral("feed")));

    // Claimed: back stays disabled while the pet's clips download, then the app is in pet mode.
    cloud.setFaults({{"pathPrefix", "files/"}, {"latencyMs", 200}});
    claim->click();
    QTRY_VERIFY(!back->isEnabled());
    QCOMPARE(claim->text(), QStringLiteral("正在领取..."));
    QTRY_VERIFY_WITH_TIMEOUT(!page.claimFlow().inputs().claiming, 20000);
    QVERIFY(!back->isEnabled());
    QCOMPARE(claim->text(), QStringLiteral("正在放出桌面..."));
    QVERIFY(!claim->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY(back->isEnabled());
    QCOMPARE(claim->text(), QStringLiteral("放出桌面"));
}

void TestPlazaDetailPage::takenDownPetLeavesForThePlaza() {
    DevCloud cloud;
    cloud.signIn();
    const QString cat = plazaCats(cloud).first();
    cloud.admin("POST", QStringLiteral("/admin/plaza/takedown"), Json{{"id", toStd(cat)}});
    AppScope scope({.repository = &cloud.prefs().repository()});
    openPlazaDetail(scope, cat);
    PlazaDetailPage page(scope);
    QTRY_COMPARE_WITH_TIMEOUT(scope.appModeProvider().state(), AppMode::home, 15000);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::plaza);
    QCOMPARE(scope.plazaNoticeProvider().state(), std::optional<QString>(QStringLiteral("该内容已下架或不存在")));
}

QTEST_MAIN(TestPlazaDetailPage)
#include "test_plaza_detail_page.moc"
