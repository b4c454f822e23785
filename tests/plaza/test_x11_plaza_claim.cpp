// Claiming a plaza cat on a real X server: a signed-in user chooses "猫猫" on the plaza tab, opens
// the first cat, presses the claim button through the accessibility bridge, and the pet window
// then plays that cat's idle clip; the quota shown on the next cat's page is one less.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/state/draft_pet_notifier.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/plaza_detail_page.h"
#include "features/plaza/widgets/plaza_grid.h"
#include "support/devcloud_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTemporaryDir>
#include <QtTest>

// The session bus of the tray probe and the media stack's audio and GLib state live until exit;
// they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libpulse.so\nleak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgobject-2.0.so\n";
}

using namespace tamora;
using tamora::test::DevCloud;

namespace {
void pressAccessibly(QWidget* widget) {
    QVERIFY(widget);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

QString accessibleName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QList<QAccessibleInterface*> cards(QWidget* grid) {
    QList<QAccessibleInterface*> out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
    for (int i = 0; list && i < list->childCount(); ++i) {
        if (QAccessibleInterface* child = list->child(i); child && child->role() == QAccessible::ListItem) out << child;
    }
    return out;
}

// Opens the `index`-th card of the plaza grid the way assistive technology does.
void openCard(QWidget& app, int index) {
    auto* grid = app.findChild<PlazaGridView*>(QStringLiteral("plaza_grid"));
    QVERIFY(grid);
    QTRY_VERIFY(cards(grid).size() > index);
    QAccessibleInterface* card = cards(grid)[index];
    QVERIFY(card->actionInterface());
    card->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}
} // namespace

class TestX11PlazaClaim final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void claimACatAndSeeItOnTheDesktop();

private:
    QTemporaryDir m_home;
};

void TestX11PlazaClaim::claimACatAndSeeItOnTheDesktop() {
    DevCloud cloud({QStringLiteral("--claim-limit"), QStringLiteral("2")});
    cloud.signIn();
    WindowController controller(cloud.prefs().store());
    WindowController::setInstanceForTesting(&controller);

    AppScope scope({.repository = &cloud.prefs().repository()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE(app.shownMode(), AppMode::home);

    // "猫猫" on the plaza tab, then the first cat.
    QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(app.findChild<QWidget*>(QStringLiteral("plaza_category_cat")));
    QVERIFY(chip && chip->actionInterface());
    chip->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    const PlazaListController& list = plazaListControllerProvider(scope);
    QTRY_VERIFY_WITH_TIMEOUT(list.state().category == PlazaCategory::cat && list.state().allLoaded && !list.state().loadingMore, 15000);
    const QString firstCat = list.state().items.at(0).id;
    const QString secondCat = list.state().items.at(1).id;
    openCard(app, 0);
    QTRY_COMPARE(app.shownMode(), AppMode::plazaDetail);
    QCOMPARE(scope.plazaDetailIdProvider().state(), std::optional<QString>(firstCat));

    QTRY_VERIFY(app.findChild<QWidget*>(QStringLiteral("plaza_claim_button")));
    auto* claim = app.findChild<QAbstractButton*>(QStringLiteral("plaza_claim_button"));
    QTRY_COMPARE_WITH_TIMEOUT(accessibleName(claim), QStringLiteral("免费领取（剩余 2 次）"), 15000);
    QVERIFY(claim->isEnabled());
    auto* stage = app.findChild<PetPreviewScaffold*>();
    QTRY_VERIFY_WITH_TIMEOUT(stage->model().selectedActionKey && !stage->model().videoLoading, 30000);

    pressAccessibly(claim);
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::pet, 60000);
    const Pet pet = scope.draftPetProvider().state();
    auto* shell = app.findChild<DesktopPetShell*>();
    QVERIFY(shell);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VideoSprite*>(shell->sprite()->clipView()), 10000);
    auto* video = qobject_cast<VideoSprite*>(shell->sprite()->clipView());
    QTRY_VERIFY_WITH_TIMEOUT(!video->shownSources().isEmpty(), 15000);
    QCOMPARE(video->shownSources().last(), pet.generatedAssetPaths.at("idle"));
    QVERIFY(pet.generatedAssetPaths.at("idle").contains(QStringLiteral("/pets/claimed/") + pet.id + u'/'));

    // Back on the plaza tab, the next cat offers one claim fewer.
    openHome(scope, HomeTab::plaza);
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::home, 10000);
    openCard(app, 1);
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::plazaDetail, 10000);
    QCOMPARE(scope.plazaDetailIdProvider().state(), std::optional<QString>(secondCat));
    QTRY_VERIFY(app.findChild<QWidget*>(QStringLiteral("plaza_claim_button")));
    claim = app.findChild<QAbstractButton*>(QStringLiteral("plaza_claim_button"));
    QTRY_COMPARE_WITH_TIMEOUT(accessibleName(claim), QStringLiteral("免费领取（剩余 1 次）"), 15000);
    // Let the page's first clip arrive, so nothing is left in flight when the test ends.
    auto* preview = app.findChild<PetPreviewScaffold*>();
    QVERIFY(preview);
    QTRY_VERIFY_WITH_TIMEOUT(preview->model().selectedActionKey && !preview->model().videoLoading, 30000);

    WindowController::setInstanceForTesting(nullptr);
}

QTEST_MAIN(TestX11PlazaClaim)
#include "test_x11_plaza_claim.moc"
