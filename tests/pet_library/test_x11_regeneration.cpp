// Making one action of the desktop pet again on a real X server: the user opens the pet's detail
// page, asks for a new "feed" through the accessibility bridge and confirms; once the server has
// made it, the pet on the desktop plays the new take when it eats.
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/state/current_action_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "core/window/window_controller.h"
#include "features/desktop_pet/widgets/desktop_pet_shell.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/widgets/pet_detail_page.h"
#include "features/pet_library/widgets/pet_detail_regeneration.h"
#include "support/devcloud_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QScopeGuard>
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
} // namespace

class TestX11Regeneration final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", m_home.path().toUtf8()); }
    void newFeedReachesThePetOnTheDesktop();

private:
    QTemporaryDir m_home;
};

void TestX11Regeneration::newFeedReachesThePetOnTheDesktop() {
    // A take needs ten minutes of devcloud's clock: it ends when the test moves the clock.
    DevCloud cloud({QStringLiteral("--regeneration"), QStringLiteral("10m")});
    cloud.signIn();
    PetOrderService orders(cloud.client(), nullptr);
    setPetOrderServiceForTesting(&orders);
    const auto restore = qScopeGuard([] { setPetOrderServiceForTesting(nullptr); });
    const PetOrder order = cloud.createPaidOrder(QStringLiteral("desktop-x-1"), QStringLiteral("豆豆"));
    QTRY_VERIFY_WITH_TIMEOUT(awaitBlocking(orders.getOrder(order.orderId)).status == PetOrderStatus::completed, 60000);
    SelectedPetRef ref;
    ref.petId = order.petId;
    ref.orderId = order.orderId;

    WindowController controller(cloud.prefs().store());
    WindowController::setInstanceForTesting(&controller);
    const auto restoreWindow = qScopeGuard([] { WindowController::setInstanceForTesting(nullptr); });
    AppScope scope({.repository = &cloud.prefs().repository()});
    TamoraApp app(scope);
    prepareAndShowWindow(false, 100);
    QTRY_VERIFY(app.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    // The pet is on the desktop; the user opens its page and picks "喂食".
    awaitBlocking(petActivationCoordinatorProvider(scope).activate(ref));
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::pet, 20000);
    const QString oldFeed = scope.draftPetProvider().state().generatedAssetPaths.at(QStringLiteral("feed"));
    openPetDetail(scope, ref);
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::petDetail, 20000);
    QTRY_VERIFY(app.findChild<PetDetailPage*>());
    auto* page = app.findChild<PetDetailPage*>();
    QTRY_VERIFY_WITH_TIMEOUT(page->videoPlayer() != nullptr, 30000);
    QVERIFY(page->state().isActive);
    pressAccessibly(app.findChild<QWidget*>(QStringLiteral("pet_detail_action_feed")));
    QTRY_COMPARE_WITH_TIMEOUT(page->state().selectedActionKey, std::optional<QString>(QStringLiteral("feed")), 30000);

    auto* regeneration = page->findChild<PetDetailRegeneration*>();
    QVERIFY(regeneration);
    QSignalSpy messages(regeneration, &PetDetailRegeneration::messageShown);
    auto* button = app.findChild<QAbstractButton*>(QStringLiteral("pet_detail_regenerate_action"));
    QVERIFY(button && button->isVisible());
    pressAccessibly(button);
    QTRY_VERIFY(regeneration->confirmDialog() && regeneration->confirmDialog()->isVisible());
    pressAccessibly(regeneration->confirmDialog()->findChild<QWidget*>(QStringLiteral("pet_detail_regenerate_confirm")));
    QTRY_VERIFY_WITH_TIMEOUT(app.findChild<QWidget*>(QStringLiteral("pet_detail_regenerating_feed"))->isVisible(), 20000);

    cloud.advanceClock(11 * 60 * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 60000);
    QCOMPARE(messages.first().first().toString(), QStringLiteral("喂食已重做完成"));
    const QString newFeed = scope.draftPetProvider().state().generatedAssetPaths.at(QStringLiteral("feed"));
    QVERIFY(newFeed != oldFeed);

    // Back on the desktop, the pet eats with the new take.
    scope.appModeProvider().enterPetMode();
    QTRY_COMPARE_WITH_TIMEOUT(app.shownMode(), AppMode::pet, 20000);
    auto* shell = app.findChild<DesktopPetShell*>();
    QVERIFY(shell);
    scope.currentActionProvider().setAction(ActionAnimations::byKey(QStringLiteral("feed")));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VideoSprite*>(shell->sprite()->clipView()), 10000);
    auto* video = qobject_cast<VideoSprite*>(shell->sprite()->clipView());
    QTRY_VERIFY_WITH_TIMEOUT(!video->shownSources().isEmpty() && video->shownSources().last() == newFeed, 20000);
}

QTEST_MAIN(TestX11Regeneration)
#include "test_x11_regeneration.moc"
