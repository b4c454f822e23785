// The plaza page through its real widgets offscreen: devcloud's gallery in the grid, chips and
// cards pressed through the accessibility bridge, the loading, error and empty states, a failed
// further page that keeps items and position, the position kept across tabs and rebuilds, and
// covers drawn from files fetched once.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "features/home/widgets/home_shell.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/pet_plaza_page.h"
#include "features/plaza/widgets/plaza_grid.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {
// Presses a control as assistive technology does (a checkable one is toggled).
void press(QAccessibleInterface* iface) {
    QVERIFY(iface && iface->actionInterface());
    const QStringList actions = iface->actionInterface()->actionNames();
    const QString action = actions.contains(QAccessibleActionInterface::pressAction())
                               ? QAccessibleActionInterface::pressAction()
                               : QAccessibleActionInterface::toggleAction();
    QVERIFY(actions.contains(action));
    iface->actionInterface()->doAction(action);
}

// The accessible control named `name` in `root`'s tree (breadth first).
QAccessibleInterface* accessibleNamed(QWidget* root, const QString& name, QAccessible::Role role) {
    QList<QAccessibleInterface*> queue{QAccessible::queryAccessibleInterface(root)};
    while (!queue.isEmpty()) {
        QAccessibleInterface* iface = queue.takeFirst();
        if (!iface) continue;
        if (iface->role() == role && iface->text(QAccessible::Name) == name) return iface;
        for (int i = 0; i < iface->childCount(); ++i) queue.append(iface->child(i));
    }
    return nullptr;
}

// The grid's cards as assistive technology lists them.
QList<QAccessibleInterface*> cards(PlazaGridView* grid) {
    QList<QAccessibleInterface*> out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child && child->role() == QAccessible::ListItem && list->indexOfChild(child) == i) out << child;
    }
    return out;
}

// Share of the pixels in `box` of the grid's picture that are not the placeholder's background.
double coveredShare(PlazaGridView* grid, const QRect& box) {
    const QImage shot = grid->viewport()->grab(box).toImage();
    const QRgb background = AppTheme::current().colors.surfaceContainerHigh.rgb();
    qsizetype differing = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) differing += (shot.pixel(x, y) & 0xffffff) != (background & 0xffffff);
    }
    return static_cast<double>(differing) / std::max<qsizetype>(1, qsizetype(shot.width()) * shot.height());
}

QByteArray catsPage() {
    return R"({"code":0,"data":{"items":[{"id":"c1","name":"咪咪","category":"cat","age":"1岁"},
              {"id":"c2","name":"橘子","category":"cat"}],"total":2}})";
}
} // namespace

class TestPlazaPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void galleryThroughAccessibility();
    void statesOfAnEmptyGrid();
    void failedFurtherPageKeepsItemsAndPosition();
    void positionKeptAcrossTabsAndRebuilds();
    void coversDrawnAndFetchedOnce();
};

void TestPlazaPage::galleryThroughAccessibility() {
    DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    const PlazaListController& controller = plazaListControllerProvider(scope);
    PetPlazaPage page(scope);
    page.resize(480, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE(controller.state().items.size(), 50);

    QList<QAccessibleInterface*> shown = cards(page.grid());
    QCOMPARE(shown.size(), 50);
    const PlazaListItem& first = controller.state().items.first();
    QCOMPARE(shown.first()->text(QAccessible::Name), first.name);
    QVERIFY(shown.first()->text(QAccessible::Description).startsWith(first.subtitle()));
    QVERIFY(!shown.first()->state().offscreen);
    QVERIFY(shown.last()->state().offscreen);
    QVERIFY(page.grid()->viewport()->rect().intersects(shown.first()->rect().translated(-page.grid()->viewport()->mapToGlobal(QPoint()))));

    // The "猫猫" chip: only cats, from the whole gallery.
    QAccessibleInterface* catChip = accessibleNamed(&page, QStringLiteral("猫猫"), QAccessible::CheckBox);
    press(catChip);
    QTRY_VERIFY(controller.state().category == PlazaCategory::cat && controller.state().allLoaded &&
                !controller.state().loadingMore);
    QVERIFY(catChip->state().checked);
    shown = cards(page.grid());
    QCOMPARE(shown.size(), controller.state().items.size());
    QVERIFY(shown.size() > 25);
    for (QAccessibleInterface* card : shown) QVERIFY(card->text(QAccessible::Description).startsWith(QStringLiteral("猫猫")));

    // Signed out, a card and the banner ask for sign-in and say where to go after it.
    const QString catId = controller.state().items.at(2).id;
    press(cards(page.grid()).at(2));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::auth);
    QCOMPARE(scope.loginRequestProvider().state()->destination, LoginDestination::plazaDetail);
    QCOMPARE(scope.loginRequestProvider().state()->returnTab, HomeTab::plaza);
    QCOMPARE(scope.loginRequestProvider().state()->plazaId.value_or(QString()), catId);
    press(accessibleNamed(&page, QStringLiteral("立即定制"), QAccessible::Button));
    QTRY_COMPARE(scope.loginRequestProvider().state()->destination, LoginDestination::customize);

    // Signed in, the card opens the detail and the banner the creation flow.
    cloud.signIn();
    markAuthSessionChanged(scope);
    openHome(scope, HomeTab::my);
    press(cards(page.grid()).at(2));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::plazaDetail);
    QCOMPARE(scope.plazaDetailIdProvider().state().value_or(QString()), catId);
    scope.loginRequestProvider().set(LoginRequest{LoginDestination::my, HomeTab::my, std::nullopt});
    press(accessibleNamed(&page, QStringLiteral("定制专属宠物"), QAccessible::Button));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::setup);
    QVERIFY(!scope.loginRequestProvider().state());
    QCOMPARE(scope.customizationOriginTabProvider().state(), HomeTab::plaza);
    QCOMPARE(scope.homeTabProvider().state(), HomeTab::plaza);
}

void TestPlazaPage::statesOfAnEmptyGrid() {
    TestCloud cloud;
    const QByteArray path = TestCloud::path("pet/pub/plaza/list");
    cloud.http.respond(path, HttpFixture::json(R"({"code":"BUSY","msg":"广场维护中"})"));
    cloud.http.respond(path, HttpFixture::json(catsPage()));
    AppScope scope;
    PetPlazaPage page(scope);
    page.resize(480, 700);
    page.show();
    auto* title = page.findChild<QLabel*>(QStringLiteral("plaza_state_title"));
    auto* detail = page.findChild<QLabel*>(QStringLiteral("plaza_state_detail"));

    // A failed first page: the message and "重新加载", which loads again.
    QTRY_COMPARE(title->text(), QStringLiteral("广场维护中"));
    QVERIFY(title->isVisible());
    press(accessibleNamed(&page, QStringLiteral("重新加载"), QAccessible::Button));
    QTRY_COMPARE(cards(page.grid()).size(), 2);
    QVERIFY(!page.findChild<QWidget*>(QStringLiteral("plaza_state"))->isVisible());

    // A category without pets once everything is loaded.
    press(accessibleNamed(&page, QStringLiteral("狗狗"), QAccessible::CheckBox));
    QTRY_COMPARE(title->text(), QStringLiteral("这个分类还没有宠物"));
    QCOMPARE(detail->text(), QStringLiteral("下拉刷新看看吧"));
    QVERIFY(cards(page.grid()).isEmpty());
}

void TestPlazaPage::failedFurtherPageKeepsItemsAndPosition() {
    DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    const PlazaListController& controller = plazaListControllerProvider(scope);
    PetPlazaPage page(scope);
    page.resize(480, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE(controller.state().items.size(), 50);

    cloud.setFaults({{"failNext", 1}, {"pathPrefix", "pet/pub/plaza/list"}});
    QScrollBar* bar = page.grid()->verticalScrollBar();
    const int end = bar->maximum();
    bar->setValue(end); // near the end: the next page is asked for, and fails
    auto* error = page.findChild<QLabel*>(QStringLiteral("plaza_append_error"));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("HTTP 500"));
    QCOMPARE(controller.state().items.size(), 50);
    QCOMPARE(bar->value(), end);
    QCOMPARE(cards(page.grid()).size(), 50);

    press(accessibleNamed(&page, QStringLiteral("重试"), QAccessible::Button));
    QTRY_COMPARE(controller.state().items.size(), 100);
    QCOMPARE(bar->value(), end);
    QTRY_VERIFY(!error->isVisible());
    QVERIFY(bar->maximum() > end);
}

void TestPlazaPage::positionKeptAcrossTabsAndRebuilds() {
    DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    const PlazaListController& controller = plazaListControllerProvider(scope);
    HomeShell::setPlazaPageFactory([](AppScope& s, QWidget* host) -> QWidget* { return new PetPlazaPage(s, host); });
    auto shell = std::make_unique<HomeShell>(scope);
    shell->resize(480, 760);
    shell->show();
    QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    QTRY_COMPARE(controller.state().items.size(), 50);
    QScrollBar* bar = shell->findChild<PlazaGridView*>()->verticalScrollBar();
    bar->setValue(1500);
    QTRY_COMPARE(controller.state().scrollOffset, 1500.0);

    shell->selectTab(1);
    shell->selectTab(0);
    QCOMPARE(bar->value(), 1500);

    // The home shell is rebuilt after a visit to another mode: the grid comes back in place.
    shell.reset();
    shell = std::make_unique<HomeShell>(scope);
    shell->resize(480, 760);
    shell->show();
    bar = shell->findChild<PlazaGridView*>()->verticalScrollBar();
    QTRY_COMPARE(bar->value(), 1500);
    QCOMPARE(controller.state().items.size(), 50);

    // Choosing a chip starts the new category at the top.
    press(accessibleNamed(shell.get(), QStringLiteral("狗狗"), QAccessible::CheckBox));
    QTRY_COMPARE(bar->value(), 0);
    QTRY_VERIFY(controller.state().allLoaded);
    HomeShell::setPlazaPageFactory(nullptr);
}

void TestPlazaPage::coversDrawnAndFetchedOnce() {
    DevCloud cloud;
    AppScope scope({.repository = &cloud.prefs().repository()});
    const PlazaListController& controller = plazaListControllerProvider(scope);
    CoverImageCache& covers = CoverImageCache::instance();
    const int fetchedBefore = covers.networkFetchCount();
    PetPlazaPage page(scope);
    page.resize(480, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE(controller.state().items.size(), 50);

    // The first card's cover replaces the placeholder (a paw on a plain background).
    PlazaGridView* grid = page.grid();
    const QRect card = grid->visualRect(grid->model()->index(0, 0));
    const QRect box(card.topLeft(), QSize(card.width(), card.height() - PlazaCardDelegate::kTextHeight));
    const QString url = controller.state().items.first().usableCoverUrl().value_or(QString());
    QVERIFY(!url.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(covers.find(url, box.size(), CoverFit::crop, grid->viewport()->devicePixelRatioF(),
                                         PlazaCardDelegate::coverMask()),
                             20000);
    QTRY_VERIFY(coveredShare(grid, box) > 0.2);

    // Every cover file went over the network once, however many cards share it, and the pictures
    // come back from disk once the decoded ones are dropped.
    QScrollBar* bar = grid->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), controller.state().allLoaded), 20000);
    for (int value = 0; value <= bar->maximum(); value += grid->viewport()->height() / 2) {
        bar->setValue(value);
        QTest::qWait(50);
    }
    QSet<QString> files;
    for (const PlazaListItem& item : controller.state().items) files.insert(CoverImageCache::fileKey(*item.usableCoverUrl()));
    QTRY_VERIFY_WITH_TIMEOUT(covers.networkFetchCount() - fetchedBefore == files.size(), 30000);
    QVERIFY(files.size() < controller.state().items.size());
    bar->setValue(0);
    covers.clearMemory();
    grid->viewport()->update();
    QTRY_VERIFY_WITH_TIMEOUT(covers.find(url, box.size(), CoverFit::crop, grid->viewport()->devicePixelRatioF(),
                                         PlazaCardDelegate::coverMask()),
                             20000);
    QCOMPARE(covers.networkFetchCount() - fetchedBefore, files.size());
}

QTEST_MAIN(TestPlazaPage)
#include "test_plaza_page.moc"
