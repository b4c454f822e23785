// The plaza on a real X server: the home window's plaza tab shows devcloud's gallery, and the
// "猫猫" chip, pressed through the accessibility bridge, leaves only the cats of the whole gallery.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/window/window_controller.h"
#include "features/plaza/pet_plaza_api.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/plaza_grid.h"
#include "support/devcloud_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTemporaryDir>
#include <QtTest>

// The session bus of the tray probe lives until exit; it is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}

using namespace tamora;
using tamora::test::DevCloud;

namespace {
QList<QAccessibleInterface*> cards(QWidget* grid) {
    QList<QAccessibleInterface*> out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    for (int i = 0; i < list->childCount(); ++i) {
        if (QAccessibleInterface* child = list->child(i); child && child->role() == QAccessible::ListItem) out << child;
    }
    return out;
}
} // namespace

class TestX11Plaza final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void galleryAndCatChip();

private:
    QTemporaryDir m_home;
};

void TestX11Plaza::galleryAndCatChip() {
    DevCloud cloud;
    // The whole gallery as the server lists it.
    PetPlazaApi api(cloud.client());
    QList<PlazaListItem> gallery;
    for (int page = 1;; ++page) {
        const PlazaPage got = awaitBlocking(api.getList(page));
        gallery += got.items;
        if (got.items.size() < PetPlazaApi::kPageSize) break;
    }
    QCOMPARE(gallery.size(), 132);

    WindowController controller(cloud.prefs().store());
    WindowController::setInstanceForTesting(&controller);
    AppScope scope({.repository = &cloud.prefs().repository()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE(app.shownMode(), AppMode::home);

    auto* grid = app.findChild<PlazaGridView*>(QStringLiteral("plaza_grid"));
    QVERIFY(grid);
    QTRY_COMPARE(cards(grid).size(), 50);
    // The first cards are the gallery's newest pets, on screen inside the window.
    const QList<QAccessibleInterface*> shown = cards(grid);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(shown[i]->text(QAccessible::Name), gallery[i].name);
        QVERIFY(!shown[i]->state().offscreen);
        const QRect onScreen = shown[i]->rect();
        QVERIFY(QRect(app.mapToGlobal(QPoint()), app.size()).contains(onScreen.center()));
    }
    QVERIFY(shown[49]->state().offscreen);

    // "猫猫": every cat of the gallery, in the gallery's order, and nothing else.
    QStringList cats;
    for (const PlazaListItem& item : gallery) {
        if (item.category == u"cat") cats << item.name;
    }
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(app.findChild<QWidget*>(QStringLiteral("plaza_category_cat")));
    QVERIFY(chip && chip->text(QAccessible::Name) == QStringLiteral("猫猫"));
    chip->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    const PlazaListController& list = plazaListControllerProvider(scope);
    QTRY_VERIFY(list.state().allLoaded && !list.state().loadingMore && list.state().category == PlazaCategory::cat);
    QStringList names;
    for (QAccessibleInterface* card : cards(grid)) {
        names << card->text(QAccessible::Name);
        QVERIFY(card->text(QAccessible::Description).startsWith(QStringLiteral("猫猫")));
    }
    QCOMPARE(names, cats);
    QVERIFY(chip->state().checked);

    WindowController::setInstanceForTesting(nullptr);
}

QTEST_MAIN(TestX11Plaza)
#include "test_x11_plaza.moc"
