// The "my" tab on a real X server: a signed-in devcloud user with two pets opens "我的", sees
// both cards, presses "召唤" on the second through the accessibility bridge, and the pet window
// then plays that pet's idle clip.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "core/app/app_scope.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/widgets/pet_library_list.h"
#include "features/pet_library/widgets/pet_library_page.h"
#include "support/devcloud_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// The session bus of the tray probe and the media stack's audio and GLib state live until exit;
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this hook up by its plain C name, hence the extern "C". Each
    // newline-ended entry is one pattern, matched against the stack frames of a leak.
    return "leak:libdbus-1.so\nleak:libpulse.so\nleak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgobject-2.0.so\n";
}

using namespace tamora;
using tamora::test::DevCloud;

namespace {
// Presses a widget the way assistive technology does, so the test depends on neither the pointer
// nor the button's position. By default a failed QVERIFY leaves only this helper: the test is
// marked failed, but the caller goes on.
void pressAccessibly(QWidget* widget) {
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Reads the cards as a screen reader finds them: children with the ListItem role count, other
// children are passed over. Without an interface the result is empty, so a caller can poll it
// until the cards appear.
QStringList cardNames(QWidget* list) {
    QStringList names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child && child->role() == QAccessible::ListItem) names << child->text(QAccessible::Name);
    }
    return names;
}
} // namespace

class TestX11PetLibrary final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Both folders are redirected here because initTestCase runs before the test slots, and so
        // before the app and its stores are built.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
    }
    void summonTheSecondPetFromTheMyTab();

private:
    QTemporaryDir m_home;
};

void TestX11PetLibrary::summonTheSecondPetFromTheMyTab() {
    // The test claims two cats, so the quota has to allow two.
    DevCloud cloud({QStringLiteral("--claim-limit"), QStringLiteral("2")});
    cloud.signIn();
    QCOMPARE(cloud.claimPlazaPets("cat", 2).size(), 2);
    PetOrderService orders(cloud.client(), nullptr);
    // Passed by address: `orders` must stay alive while it is installed, and `cloud`, whose client
    // it uses, is declared before it and so outlives it.
    setPetOrderServiceForTesting(&orders);
    WindowController controller(cloud.prefs().store());
    WindowController::setInstanceForTesting(&controller);

    AppScope scope({.repository = &cloud.prefs().repository()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE(app.shownMode(), AppMode::home);

    pressAccessibly(app.findChild<QToolButton*>(QStringLiteral("home_nav_my")));
    PetLibraryListView* list = nullptr;
    // The macro evaluates the whole expression again on each try, so the assignment repeats the
    // search until the press has led to the list.
    QTRY_VERIFY_WITH_TIMEOUT((list = app.findChild<PetLibraryListView*>(QStringLiteral("pet_library_list"))), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(cardNames(list).size(), 2, 15000);
    QVERIFY(list->isVisible());
    auto* rows = qobject_cast<PetLibraryListModel*>(list->model());
    // A copy, so the key and pet id used below stay the same even if the model reloads its rows.
    const UserPetListItem second = rows->row(1).item;
    QVERIFY(second.canOpenDetail());
    // Ties the second card to row 1 of the model; otherwise the press could summon another pet
    // than the one checked later.
    QCOMPARE(cardNames(list).at(1), second.pet.name);

    // The button is found through the item's key, not its position, and may appear later than the
    // card.
    QTRY_VERIFY(list->summonButton(second.listKey()));
    pressAccessibly(list->summonButton(second.listKey()));
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::pet, 60000);
    QCOMPARE(scope.draftPetProvider().state().id, second.ref.petId);
    auto* shell = app.findChild<DesktopPetShell*>();
    QVERIFY(shell);
    // The cast gives null for any other kind of view, so this waits for a video and not just for
    // some clip view.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VideoSprite*>(shell->sprite()->clipView()), 10000);
    auto* video = qobject_cast<VideoSprite*>(shell->sprite()->clipView());
    // last() needs a non-empty list, so the first shown source is awaited before it is read.
    QTRY_VERIFY_WITH_TIMEOUT(!video->shownSources().isEmpty(), 15000);
    const Pet pet = scope.draftPetProvider().state();
    QCOMPARE(video->shownSources().last(), pet.generatedAssetPaths.at("idle"));
    // The folder carries the pet's id, which proves that the clip belongs to the second pet and
    // not to the first.
    QVERIFY(pet.generatedAssetPaths.at("idle").contains(QStringLiteral("/pets/claimed/") + second.ref.petId + u'/'));

    // Both objects are locals about to be destroyed, so the global pointers to them are cleared
    // first.
    WindowController::setInstanceForTesting(nullptr);
    setPetOrderServiceForTesting(nullptr);
}

QTEST_MAIN(TestX11PetLibrary)
#include "test_x11_pet_library.moc"
