// The plaza list: reading rows and pages, the controller's de-duplication and paging on scripted
// pages, and the controller against devcloud's seeded gallery (paging, categories, failures,
// covers renewed through their page, items taken down).
#include "base/await_blocking.h"
#include "base/errors.h"
#include "core/app/app_scope.h"
#include "features/plaza/pet_plaza_api.h"
#include "features/plaza/plaza_list_controller.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

// Lets QTest keep the list of answers in a data column and QFETCH read it back. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {
// A list answer with items "p<first>".."p<last>" (category cat for even numbers, else dog).
QByteArray pageAnswer(int first, int last, qint64 total, int pageIndex = 0, const QString& renamed = {}) {
    // `renamed` changes the name of item `first` alone: pageAnswer(46, 95, 120, 0, "新名字") renames
    // p46 and leaves p47 to p95 as "pet 47" and so on.
    Json items = Json::array();
    for (int i = first; i <= last; ++i) {
        const std::string name = (!renamed.isEmpty() && i == first) ? toStd(renamed) : "pet " + std::to_string(i);
        items.push_back({{"id", "p" + std::to_string(i)}, {"name", name}, {"category", i % 2 == 0 ? "cat" : "dog"}});
    }
    Json data = {{"items", items}, {"total", total}};
    // With 0 the field is left out, and the reader then takes the page it asked for.
    if (pageIndex > 0) data["pageIndex"] = pageIndex;
    return QByteArray::fromStdString(dumpJson(Json{{"code", 0}, {"data", data}}));
}

QStringList idsOf(const QList<PlazaListItem>& items) {
    QStringList ids;
    for (const PlazaListItem& item : items) ids << item.id;
    return ids;
}

// Counts with plazaCategoryMatches, whose rules categoryLabels checks on their own.
int countCategory(const QList<PlazaListItem>& items, PlazaCategory category) {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [category](const PlazaListItem& item) {
        return plazaCategoryMatches(category, item.category);
    }));
}
} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. Scripted answers come from TestCloud, where each response is written out here; the later
// tests run against DevCloud's own gallery.
class TestPlazaList final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsRows_data();
    void readsRows();
    void readsPages_data();
    void readsPages();
    void categoryLabels();
    void pagingOnScriptedPages_data();
    void pagingOnScriptedPages();
    void listCallSendsNoToken();
    void pagesThroughDevcloud();
    void categoriesCompleteAndSwitchBack();
    void failuresKeepTheItems();
    void coversRenewOncePerPageAndTakenDownItemsGo();
};

// Each expected text joins the eight fields with bars, so a missing text shows as nothing between
// two bars and a missing number as 0.
void TestPlazaList::readsRows_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("expected"); // id|name|category|age|personality|publishedAt|cover|coverExpiresAt, or the error
    QTest::newRow("full row") << QByteArray(R"({"id":"a1","name":"咪咪","category":"cat","age":"1岁","personality":"粘人",
        "publishedAt":1700000000000,"coverUrl":"http://x/c.png","coverExpiresAt":1800000000000})")
                              << "a1|咪咪|cat|1岁|粘人|1700000000000|http://x/c.png|1800000000000";
    // The row has no age, hence the empty field after "dog". The publish time arrives as the
    // string "42" and is still read as a number.
    QTest::newRow("alternative keys") << QByteArray(R"({"_id":"a2","petName":"豆豆","species":"dog","temperament":"安静",
        "publishTime":"42","previewUrl":"http://x/p.png","previewExpiresAt":7})")
                                      << "a2|豆豆|dog||安静|42|http://x/p.png|7";
    // A blank plazaId does not count as an id, so the one inside `pet` is used. For the time the
    // row goes first: its createTime 9 wins over the pet's publishedAt 5.
    QTest::newRow("from the pet object") << QByteArray(R"({"plazaId":" ","pet":{"_id":"a3","name":"团子","species":"rabbit",
        "age":"3个月","avatarUrl":"http://x/a.png","publishedAt":5},"createTime":9,"expiresAt":11})")
                                         << "a3|团子|rabbit|3个月||9|http://x/a.png|11";
    // A numeric id becomes text, the literal name "null" counts as no name and gets the default
    // one, and an empty cover address is no usable cover.
    QTest::newRow("defaults") << QByteArray(R"({"id":7,"name":"null","coverUrl":""})") << "7|未命名宠物||||0||0";
    QTest::newRow("row id wins") << QByteArray(R"({"id":"row","pet":{"id":"pet"}})") << "row|未命名宠物||||0||0";
    // Neither the row nor its pet object has an id here; the name is no substitute, so reading
    // throws.
    QTest::newRow("no id") << QByteArray(R"({"name":"无名","pet":{"name":"x"}})") << "广场列表记录缺少 id";
}

void TestPlazaList::readsRows() {
    QFETCH(QByteArray, row);
    QFETCH(QString, expected);
    QString got;
    try {
        // The parsed fields and the error message both end in `got`, so good and bad rows share
        // the one comparison below.
        const PlazaListItem item = PlazaListItem::fromJson(Json::parse(row.toStdString()));
        got = QStringList{item.id, item.name, item.category, item.age, item.personality, QString::number(item.publishedAt),
                          item.usableCoverUrl().value_or(QString()), QString::number(item.coverExpiresAt)}
                  .join(u'|');
    } catch (const FormatException& e) {
        got = e.message();
    }
    QCOMPARE(got, expected);
}

void TestPlazaList::readsPages_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected"); // ids|pageIndex|total, or the error
    QTest::newRow("items in data") << QByteArray(R"({"code":0,"data":{"items":[{"id":"a"},{"id":"b"}],"pageIndex":3,"total":90}})")
                                   << "a,b|3|90";
    // The entries 5 and "x" are not objects and are skipped. Without a total the two rows that
    // were read are counted, not the four entries.
    QTest::newRow("list, page, no total") << QByteArray(R"({"list":[{"id":"a"},5,"x",{"id":"b"}],"page":"2"})") << "a,b|2|2";
    // A missing list is an empty page, not an error; only a value of the wrong type, as in the
    // next case, is refused.
    QTest::newRow("no rows, no index") << QByteArray(R"({"code":0,"data":{"total":9}})") << "|4|9";
    QTest::newRow("rows not a list") << QByteArray(R"({"data":{"items":{"id":"a"}}})") << "广场列表响应中的 items 不是数组";
    // An object without an id fails the whole page, unlike the non-object entries above: "a" is
    // not returned either.
    QTest::newRow("a row without id") << QByteArray(R"({"data":{"items":[{"id":"a"},{"name":"b"}]}})") << "广场列表记录缺少 id";
}

void TestPlazaList::readsPages() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    QString got;
    try {
        const PlazaPage page = PlazaPage::fromAnswer(Json::parse(answer.toStdString()), 4);
        got = idsOf(page.items).join(u',') + u'|' + QString::number(page.pageIndex) + u'|' + QString::number(page.total);
    } catch (const FormatException& e) {
        got = e.message();
    }
    // A page that names no index is the one asked for (4).
    QCOMPARE(got, expected);
}

void TestPlazaList::categoryLabels() {
    // Case and surrounding blanks are ignored, several words share one label, a blank category has
    // no label, and "龙猫" comes back as it was given.
    const QList<std::pair<QString, QString>> labels = {
        {"cat", "猫猫"},   {" Feline ", "猫猫"}, {"DOG", "狗狗"},      {"canine", "狗狗"},    {"rabbit", "兔兔"},
        {"hamster", "仓鼠"}, {"Guinea-Pig", "豚鼠"}, {"bird", "鸟类"}, {"reptile", "爬宠"}, {"ferret", "其他小宠"},
        {"  ", ""},        {"龙猫", "龙猫"}};
    for (const auto& [raw, label] : labels) QCOMPARE(petCategoryDisplayLabel(raw), label);

    PlazaListItem item;
    item.category = QStringLiteral("cat");
    item.age = QStringLiteral("1岁");
    // The separator appears only between two parts; with the category cleared below, the age
    // stands alone.
    QCOMPARE(item.subtitle(), QStringLiteral("猫猫 · 1岁"));
    item.category.clear();
    QCOMPARE(item.subtitle(), QStringLiteral("1岁"));
    // publishedAt is still 0 here, which means no known time and gives no text.
    QVERIFY(item.publishedText().isEmpty());
    // The date is built in local time, and noon keeps it well away from a change of day.
    item.publishedAt = QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toMSecsSinceEpoch();
    QCOMPARE(item.publishedText(), QStringLiteral("2026-03-07 发布"));

    // Anything that is neither a cat nor a dog is "other", an empty category included.
    QVERIFY(plazaCategoryMatches(PlazaCategory::cat, QStringLiteral(" CAT ")));
    QVERIFY(!plazaCategoryMatches(PlazaCategory::other, QStringLiteral("dog")));
    QVERIFY(plazaCategoryMatches(PlazaCategory::other, QString()));
    QVERIFY(plazaCategoryMatches(PlazaCategory::other, QStringLiteral("rabbit")));
    QVERIFY(plazaCategoryMatches(PlazaCategory::all, QStringLiteral("dog")));
}

// A page holds 50 rows. The cases cover what ends the list: a page with fewer rows, or a total
// that the loaded items have reached.
void TestPlazaList::pagingOnScriptedPages_data() {
    QTest::addColumn<QList<QByteArray>>("pages"); // answers of the list call, in order
    QTest::addColumn<QString>("action");          // after the first page: "more" (load more) or "cat"
    QTest::addColumn<QString>("ids");             // first, count, and the item at index 45 of the visible list
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("allLoaded");
    QTest::addColumn<QString>("appendError");
    QTest::addColumn<int>("lastPage"); // the page index of the last request

    // 30 rows are fewer than 50, so the list is complete, and loadMore sends nothing: the last
    // page asked for stays 1.
    QTest::newRow("a short first page is the whole list")
        << QList<QByteArray>{pageAnswer(1, 30, 30)} << "more" << "p1,30," << qint64(30) << true << "" << 1;
    // A total of 0 is taken as unknown, not as an empty list. The 50 rows of page 1 leave the end
    // open; the 10 rows of page 2 settle it.
    QTest::newRow("a full page with total 0 leaves the next page to decide")
        << QList<QByteArray>{pageAnswer(1, 50, 0), pageAnswer(51, 60, 0)} << "more" << "p1,60,pet 46" << qint64(0) << true
        << "" << 2;
    // p46 to p50 come twice, so 50 + 50 - 5 = 95 items remain. p46 keeps index 45 but takes the
    // new name. 95 is below 120 and page 2 was full, so more can follow.
    QTest::newRow("a page repeating earlier items: one card each, in its first place, with the new content")
        << QList<QByteArray>{pageAnswer(1, 50, 120), pageAnswer(46, 95, 120, 0, "新名字")} << "more" << "p1,95,新名字"
        << qint64(120) << false << "" << 2;
    // Page 2 is full, yet 100 loaded items already exceed the new total of 80, so the list ends
    // there.
    QTest::newRow("a total that shrinks below what is loaded ends the list")
        << QList<QByteArray>{pageAnswer(1, 50, 120), pageAnswer(51, 100, 80)} << "more" << "p1,100,pet 46" << qint64(80)
        << true << "" << 2;
    // The bad page is dropped as a whole: the 50 items and the total of 120 stay as page 1 left
    // them, although page 2 was requested.
    QTest::newRow("a row without id fails the page and keeps the items")
        << QList<QByteArray>{pageAnswer(1, 50, 120), QByteArray(R"({"data":{"items":[{"name":"x"}]}})")} << "more"
        << "p1,50,pet 46" << qint64(120) << false << "广场列表记录缺少 id" << 2;
    // Half of p1 to p50 are cats, so 25 show and p2 is first. Page 2 brings the same ids and
    // nothing new; without this stop, a total of 0 and full pages would keep the completion asking
    // for ever.
    QTest::newRow("completing a category stops when pages do not move on")
        << QList<QByteArray>{pageAnswer(1, 50, 0), pageAnswer(1, 50, 0)} << "cat" << "p2,25," << qint64(0) << false
        << "广场分页数据未前进，请重试" << 2;
    // Page 2 is answered as page 5, so the next request is for 6. Its 10 rows end the list
    // although only 110 of the announced 150 items came; 55 of those are cats.
    QTest::newRow("a reported page index ahead of the request is followed")
        << QList<QByteArray>{pageAnswer(1, 50, 150), pageAnswer(51, 100, 150, 5), pageAnswer(101, 110, 150)} << "cat"
        << "p2,55," << qint64(150) << true << "" << 6;
}

void TestPlazaList::pagingOnScriptedPages() {
    QFETCH(QList<QByteArray>, pages);
    QFETCH(QString, action);
    QFETCH(QString, ids);
    QFETCH(qint64, total);
    QFETCH(bool, allLoaded);
    QFETCH(QString, appendError);
    QFETCH(int, lastPage);

    TestCloud cloud;
    for (const QByteArray& page : pages) cloud.http.respond(TestCloud::path("pet/pub/plaza/list"), HttpFixture::json(page));
    PlazaListController controller(PetPlazaApi(cloud.client()));
    awaitBlocking(controller.loadInitial());
    if (action == u"more") {
        awaitBlocking(controller.loadMore());
    } else {
        // Choosing a category loads the remaining pages by itself, so the scripted answers after
        // the first are used up by this one call.
        awaitBlocking(controller.selectCategory(PlazaCategory::cat));
    }
    const PlazaListState& s = controller.state();
    const QStringList expected = ids.split(u',');
    QCOMPARE(s.items.first().id, expected[0]);
    QCOMPARE(s.items.size(), expected[1].toInt());
    // Only the cases that name an item at index 45 check it; the lists of 30 and 25 items do not
    // reach that far.
    if (!expected[2].isEmpty()) QCOMPARE(s.items.at(45).name, expected[2]);
    // removeDuplicates returns how many entries it removed, so 0 means that every id occurs once.
    QCOMPARE(QStringList(idsOf(s.items)).removeDuplicates(), 0);
    QCOMPARE(s.total, total);
    QCOMPARE(s.allLoaded, allLoaded);
    QCOMPARE(s.appendError.value_or(QString()), appendError);
    QVERIFY(!s.loadingMore);
    // Under "more" the category stays "all" and is not marked incomplete. Under "cat" the mark
    // stays exactly when the end of the list was not reached.
    QCOMPARE(s.categoryIncomplete, action == u"cat" && !allLoaded);
    // Every scripted page was asked for once, pages in order (or from where the server said)...
    QCOMPARE(cloud.http.requests().size(), pages.size());
    const Json lastBody = Json::parse(cloud.http.requests().constLast().body.toStdString());
    QCOMPARE(lastBody["pageIndex"].get<int>(), lastPage);
    // ...and nothing after the end.
    if (allLoaded) {
        awaitBlocking(controller.loadMore());
        QCOMPARE(cloud.http.requests().size(), pages.size());
    }
}

void TestPlazaList::listCallSendsNoToken() {
    TestCloud cloud;
    // A token is stored first; without one, the missing header below would prove nothing about
    // this call.
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("secret-token")));
    cloud.http.respond(TestCloud::path("pet/pub/plaza/list"), HttpFixture::json(pageAnswer(1, 2, 2)));
    const PlazaPage page = awaitBlocking(PetPlazaApi(cloud.client()).getList(3));
    QCOMPARE(page.items.size(), 2);
    const HttpFixture::Request& sent = cloud.http.requests().constLast();
    QVERIFY(!sent.hasHeader("uni-id-token"));
    const Json body = Json::parse(sent.body.toStdString());
    QCOMPARE(body["pageIndex"].get<int>(), 3);
    QCOMPARE(body["pageSize"].get<int>(), 50);
}

void TestPlazaList::pagesThroughDevcloud() {
    DevCloud cloud; // 132 published pets
    AppScope scope({.repository = &cloud.prefs().repository()});
    PlazaListController& controller = plazaListControllerProvider(scope);
    // The provider hands out the same controller for the same scope, so screens that share a scope
    // share the loaded list.
    QCOMPARE(&plazaListControllerProvider(scope), &controller);

    // The load starts at once and is awaited only further down, so its loading flag can be checked
    // while the request is under way.
    auto initial = controller.loadInitial();
    QVERIFY(controller.state().firstLoading);
    awaitBlocking(controller.loadInitial()); // joins nothing, asks nothing while the first runs
    awaitBlocking(std::move(initial));
    QCOMPARE(controller.state().items.size(), 50);
    QCOMPARE(controller.state().total, 132);
    QVERIFY(controller.state().loadedOnce && controller.state().lastPageFull && !controller.state().allLoaded);

    // 132 items make pages of 50, 50 and 32. The third is not full, which clears lastPageFull and
    // ends the list.
    awaitBlocking(controller.loadMore());
    awaitBlocking(controller.loadMore());
    const PlazaListState& s = controller.state();
    QCOMPARE(s.items.size(), 132);
    QCOMPARE(s.pageIndex, 3);
    QVERIFY(s.allLoaded && !s.lastPageFull && !s.loadingMore);
    QCOMPARE(QStringList(idsOf(s.items)).removeDuplicates(), 0);
    // Newest first has to hold over the whole list, across the page borders at 50 and 100 too;
    // equal times are allowed.
    for (qsizetype i = 1; i < s.items.size(); ++i) QVERIFY(s.items[i - 1].publishedAt >= s.items[i].publishedAt);

    // Refreshing starts again from page 1 while the items stay on screen.
    auto refresh = controller.refresh();
    QVERIFY(controller.state().refreshing && !controller.state().firstLoading);
    QCOMPARE(controller.state().items.size(), 132);
    awaitBlocking(std::move(refresh));
    // The answer replaces the list instead of merging into it: 132 items fall back to the 50 of
    // page 1.
    QCOMPARE(controller.state().items.size(), 50);
    QVERIFY(!controller.state().refreshing);
}

void TestPlazaList::categoriesCompleteAndSwitchBack() {
    DevCloud cloud;
    PlazaListController controller(PetPlazaApi(cloud.client()));
    awaitBlocking(controller.refresh());
    // Kept as a copy, to compare with the list after the switch to cats and back.
    const QList<PlazaListItem> firstPage = controller.state().items;

    // Cats loaded so far at once, then the rest of the list.
    auto cats = controller.selectCategory(PlazaCategory::cat);
    QCOMPARE(controller.state().category, PlazaCategory::cat);
    QCOMPARE(controller.state().items.size(), countCategory(firstPage, PlazaCategory::cat));
    QVERIFY(controller.state().categoryIncomplete && controller.state().loadingMore);
    // Back to all before it ends: the completion is abandoned.
    awaitBlocking(controller.selectCategory(PlazaCategory::all));
    // The abandoned run is awaited as well, so that the checks below see the list after it has
    // ended and not just before a late change.
    awaitBlocking(std::move(cats));
    QCOMPARE(controller.state().items, firstPage);
    QVERIFY(!controller.state().loadingMore && !controller.state().categoryIncomplete);
    QCOMPARE(controller.state().scrollOffset, 0.0);

    // This completion runs undisturbed to the end of the list. What it loads serves the other
    // categories too, which the step with the stopped server relies on.
    awaitBlocking(controller.selectCategory(PlazaCategory::other));
    const PlazaListState& other = controller.state();
    QVERIFY(other.allLoaded && !other.categoryIncomplete && !other.loadingMore);
    QVERIFY(!other.items.isEmpty());
    QCOMPARE(countCategory(other.items, PlazaCategory::other), other.items.size());

    // Everything is loaded now: cats need no further call.
    cloud.stop();
    awaitBlocking(controller.selectCategory(PlazaCategory::cat));
    QVERIFY(!controller.state().items.isEmpty() && !controller.state().appendError);
    QCOMPARE(countCategory(controller.state().items, PlazaCategory::cat), controller.state().items.size());

    // A category chosen before anything was loaded loads from the first page.
    cloud.start();
    // A new controller is needed, because the first one already holds the whole list.
    PlazaListController fresh(PetPlazaApi(cloud.client()));
    auto dogs = fresh.selectCategory(PlazaCategory::dog);
    QVERIFY(fresh.state().firstLoading && fresh.state().items.isEmpty());
    awaitBlocking(std::move(dogs));
    QVERIFY(fresh.state().allLoaded && !fresh.state().categoryIncomplete);
    QCOMPARE(countCategory(fresh.state().items, PlazaCategory::dog), fresh.state().items.size());
}

void TestPlazaList::failuresKeepTheItems() {
    DevCloud cloud;
    PlazaListController controller(PetPlazaApi(cloud.client()));
    // The fault is used up by a single list request, so the call after it succeeds without the
    // faults being reset.
    const Json failList = {{"failNext", 1}, {"pathPrefix", "pet/pub/plaza/list"}};

    // A failed first page: the error, nothing shown; a refresh recovers.
    cloud.setFaults(failList);
    awaitBlocking(controller.loadInitial());
    // A failed first load still sets loadedOnce, which is why the next loadInitial does nothing
    // and only refresh tries again.
    QVERIFY(controller.state().loadedOnce && controller.state().items.isEmpty());
    QCOMPARE(controller.state().error.value_or(QString()), QStringLiteral("HTTP 500"));
    awaitBlocking(controller.loadInitial()); // loaded once already: no retry by itself
    QVERIFY(controller.state().error);
    awaitBlocking(controller.refresh());
    QVERIFY(!controller.state().error);
    QCOMPARE(controller.state().items.size(), 50);

    // A failed further page keeps the items; the retry goes on from there.
    cloud.setFaults(failList);
    awaitBlocking(controller.loadMore());
    QCOMPARE(controller.state().items.size(), 50);
    QCOMPARE(controller.state().appendError.value_or(QString()), QStringLiteral("HTTP 500"));
    // The page index moves on only with a successful answer. It stays 1 here, so the retry asks
    // for page 2 again and no rows are skipped.
    QCOMPARE(controller.state().pageIndex, 1);
    awaitBlocking(controller.loadMore());
    QCOMPARE(controller.state().items.size(), 100);
    QVERIFY(!controller.state().appendError);

    // A failed refresh keeps the items and only sets the error.
    cloud.setFaults(failList);
    awaitBlocking(controller.refresh());
    QCOMPARE(controller.state().items.size(), 100);
    QVERIFY(controller.state().error && !controller.state().refreshing);

    // A category completion that fails halfway keeps what it has and can be retried.
    awaitBlocking(controller.refresh());
    // This failure comes as a JSON body with a code, unlike the "HTTP 500" cases above; it must
    // leave the same kind of retryable state.
    cloud.setFaults({{"failNext", 1}, {"pathPrefix", "pet/pub/plaza/list"}, {"failBody", "json"}, {"failCode", "BUSY"}});
    awaitBlocking(controller.selectCategory(PlazaCategory::dog));
    QVERIFY(controller.state().categoryIncomplete && !controller.state().loadingMore);
    QVERIFY(controller.state().appendError);
    QVERIFY(!controller.state().items.isEmpty());
    // While a category is incomplete, loadMore goes on to the end of the list and not just one
    // page further: page 2 is full, so allLoaded needs page 3 as well.
    awaitBlocking(controller.loadMore());
    QVERIFY(controller.state().allLoaded && !controller.state().categoryIncomplete && !controller.state().appendError);
}

void TestPlazaList::coversRenewOncePerPageAndTakenDownItemsGo() {
    DevCloud cloud;
    PlazaListController controller(PetPlazaApi(cloud.client()));
    awaitBlocking(controller.refresh());
    // Two pages are loaded, so index 60 below lies on page 2, while indexes 0 and 1 share page 1.
    awaitBlocking(controller.loadMore());
    const PlazaListItem first = controller.state().items.at(0);
    const PlazaListItem second = controller.state().items.at(1);
    const PlazaListItem later = controller.state().items.at(60);

    // Signed addresses made later expire later: a reload of the page shows in the item.
    cloud.advanceClock(60'000);
    awaitBlocking(controller.refreshCover(first.id));
    QVERIFY(controller.state().items.at(0).coverExpiresAt > first.coverExpiresAt);
    QCOMPARE(controller.state().items.at(60), later); // another page: untouched
    QCOMPARE(controller.state().items.size(), 100);
    // The same page is not reloaded again for this category...
    cloud.advanceClock(60'000);
    // The reload for the first item renewed its whole page, this item included. The clock has
    // moved again since, so a second reload would show as a later expiry.
    const qint64 renewed = controller.state().items.at(1).coverExpiresAt;
    awaitBlocking(controller.refreshCover(second.id));
    QCOMPARE(controller.state().items.at(1).coverExpiresAt, renewed);
    QVERIFY(renewed > second.coverExpiresAt);
    // ...but page 2 is, once.
    awaitBlocking(controller.refreshCover(later.id));
    QVERIFY(controller.state().items.at(60).coverExpiresAt > later.coverExpiresAt);
    // An id that is not in the list belongs to no page; the call just has to end.
    awaitBlocking(controller.refreshCover(QStringLiteral("unknown")));

    // A taken-down item disappears at once and the total drops by one.
    const qint64 total = controller.state().total;
    // The removal is local and takes effect before the call returns, so there is nothing to await.
    controller.removeItem(second.id);
    QCOMPARE(controller.state().items.size(), 99);
    QVERIFY(!idsOf(controller.state().items).contains(second.id));
    QCOMPARE(controller.state().total, total - 1);

    // Scroll offsets: finite, not negative, and only changes of half a pixel or more.
    controller.saveScrollOffset(120.0);
    // 120.3 differs from the stored 120.0 by less than half a pixel, so the old value stays.
    controller.saveScrollOffset(120.3);
    QCOMPARE(controller.state().scrollOffset, 120.0);
    controller.saveScrollOffset(std::numeric_limits<double>::quiet_NaN());
    controller.saveScrollOffset(std::numeric_limits<double>::infinity());
    QCOMPARE(controller.state().scrollOffset, 120.0);
    // A negative offset is stored as 0, while NaN and infinity above are ignored and leave 120 in
    // place.
    controller.saveScrollOffset(-40);
    QCOMPARE(controller.state().scrollOffset, 0.0);
}

// No widgets are used here, so a core application with its event loop is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestPlazaList)
#include "test_plaza_list.moc"
