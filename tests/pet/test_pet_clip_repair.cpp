// Clips of the pet on the desktop lost or damaged on disk, against devcloud: fetched again at
// start and when a clip fails to play, and shown again by the pet's sprite.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/current_action_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "data/assets/action_animations.h"
#include "features/desktop_pet/widgets/pet_clip_players.h"
#include "features/desktop_pet/widgets/pet_sprite.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_clip_repair.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/fake_desktop.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Deletes the clip, empties it, or overwrites it with as many bytes of garbage.
void damage(const QString& path, const QString& how) {
    if (how == u"deleted") {
        QVERIFY(QFile::remove(path));
        return;
    }
    const qint64 size = QFileInfo(path).size();
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (how == u"garbage") f.write(QByteArray(size, '\x5a'));
}

// The sprite plays `path` (a fresh player opened the file and shows its pictures).
bool shows(const PetSprite& sprite, const QString& path) {
    const auto* video = qobject_cast<const VideoSprite*>(sprite.clipView());
    return video && !video->hasError() && video->shownSources().contains(path);
}
} // namespace

class TestPetClipRepair final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aLostClipComesBack_data();
    void aLostClipComesBack();
};

void TestPetClipRepair::aLostClipComesBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << QStringLiteral("deleted");
    QTest::newRow("emptied") << QStringLiteral("emptied");
    QTest::newRow("garbage of the same size") << QStringLiteral("garbage");
}

void TestPetClipRepair::aLostClipComesBack() {
    QFETCH(QString, how);
    test::FakeDesktop desktop;
    test::DevCloud cloud;
    cloud.signIn();
    PetOrder order = cloud.createPaidOrder(QStringLiteral("repair-1"), QStringLiteral("豆豆"));
    PetOrderService orders(cloud.client(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT((order = awaitBlocking(orders.getOrder(order.orderId))).status == PetOrderStatus::completed,
                             60000);
    const SelectedPetRef ref{PetSourceType::generated, order.petId, order.orderId, std::nullopt};
    QTemporaryDir support;
    AppScope scope({.repository = &cloud.prefs().repository()});
    PetActivationService service(cloud.client(), support.path());
    PetActivationCoordinator coordinator(scope, service);
    awaitBlocking(coordinator.activate(ref));
    const Pet pet = scope.draftPetProvider().state();
    const QString idle = pet.generatedAssetPaths.at("idle");
    const QString feed = pet.generatedAssetPaths.at("feed");
    const QByteArray idleBytes = readAll(idle);
    const QByteArray feedBytes = readAll(feed);

    // Damaged while the app was closed: the start's check fetches it again.
    damage(idle, how);
    PetSprite sprite(scope);
    sprite.resize(64, 64);
    sprite.setSpriteSize(64);
    sprite.show();
    PetClipRepair repair(scope, coordinator);
    QTRY_VERIFY_WITH_TIMEOUT(shows(sprite, idle), 30000);
    QCOMPARE(readAll(idle), idleBytes);

    // Damaged while the pet is on the desktop: it fails when the pet feeds, and comes back.
    damage(feed, how);
    scope.currentActionProvider().setAction(ActionAnimations::byKey("feed"));
    QTRY_VERIFY_WITH_TIMEOUT(shows(sprite, feed), 30000);
    QCOMPARE(readAll(feed), feedBytes);
    QCOMPARE(awaitBlocking(cloud.prefs().repository().loadPet())->generatedAssetPaths, pet.generatedAssetPaths);
    QDirIterator it(support.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) QVERIFY(!it.next().endsWith(QStringLiteral(".part")));
}

QTEST_MAIN(TestPetClipRepair)
#include "test_pet_clip_repair.moc"
