// The pet detail page against devcloud (and, for detail shapes devcloud never sends, a scripted
// loopback server): the keyed clip on the stage, the action cells, renaming, the one-time reload
// of expiring addresses, "放出桌面", and a server that goes away half-way.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "media/keyed_clip_player.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/pet/pet_activation.h"
#include "features/pet_library/pet_library_api.h"
#include "features/pet_library/pet_library_controller.h"
#include "features/pet_library/widgets/pet_detail_page.h"
#include "support/devcloud_fixture.h"
#include "support/media_files.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {

// Presses a control the way assistive technology does.
void press(QWidget* widget) {
    // A failed check leaves only this helper; the test is marked as failed and the caller
    // continues.
    QVERIFY2(widget, "control not found");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Searches the whole tree below the root by object name and returns null if there is no such child
// or it is not a T. Callers that use the result directly rely on its presence.
template <typename T = QWidget>
T* find(QWidget* root, const QString& key) {
    return root->findChild<T*>(key);
}

// A signed-in devcloud user with one cat claimed from the plaza.
struct ClaimedCat {
    // Declared first and therefore destroyed last; the API calls in the constructor need the
    // running server and the sign-in.
    DevCloud cloud;
    SelectedPetRef ref;
    ClaimedCat() {
        cloud.signIn();
        ref.sourceType = PetSourceType::claimed;
        ref.claimId = cloud.claimPlazaCat();
        // The claim yields only its own id, so the pet's id is looked up in the user's list. If no
        // item matches, petId keeps its initial value.
        for (const UserPetListItem& item : awaitBlocking(petLibraryApiProvider().getList())) {
            if (item.ref.claimId == ref.claimId) ref.petId = item.ref.petId;
        }
    }
};

// A download in progress is written to a ".part" file. An empty list after a failure shows that
// none was left behind, in any subfolder.
QStringList partFilesUnder(const QString& folder) {
    QStringList parts;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QStringLiteral(".part"))) parts << file;
    }
    return parts;
}

bool hasOpaquePixel(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (qAlpha(image.pixel(x, y)) == 255) return true;
        }
    }
    return false;
}

// Only the actions vary. The ids "p1" and "o1" match the reference that the test opens the page
// with, and no cover address is given.
QByteArray detailAnswer(const Json& actions) {
    const Json body = {{"code", 0},
                       {"data",
                        {{"item",
                          {{"petId", "p1"},
                           {"orderId", "o1"},
                           {"name", "阿黄"},
                           {"version", "standard"},
                           {"leveling", {{"growthPoints", 0}}},
                           {"actions", actions}}}}}};
    return QByteArray::fromStdString(body.dump());
}

} // namespace

class TestPetDetailPage final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void playsTheKeyedClipAndGoesToTheDesktopKeepingProgress();
    void renameChecksTheNameAndUpdatesServerListAndDesktopPet();
    void expiringAddressesReloadTheDetailOnce();
    void serverGoingAwayDuringReleaseLeavesTheDesktopPetAlone();
    void detailShapesAndDeadClips();

private:
    // Also the folder in which the tests look for leftover partial downloads.
    QTemporaryDir m_home;
};

void TestPetDetailPage::initTestCase() {
    // Clips fetched for previews and pets put on the desktop land in this run's own folders.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
}

void TestPetDetailPage::playsTheKeyedClipAndGoesToTheDesktopKeepingProgress() {
    ClaimedCat rig;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetDetailPage page(scope, PetDetailRequest{rig.ref});
    page.resize(480, 760);
    page.show();

    // The stage starts on the idle clip, keyed from its green screen: transparent around the pet.
    QTRY_VERIFY_WITH_TIMEOUT(page.videoPlayer() != nullptr, 30000);
    QCOMPARE(page.state().selectedActionKey, std::optional<QString>(QStringLiteral("idle")));
    QWidget* stage = find(&page, QStringLiteral("pet_detail_stage_action_idle"));
    QVERIFY(stage);
    QCOMPARE(stage->accessibleName(), QStringLiteral("正在预览待机"));
    const QImage frame = page.videoPlayer()->currentFrame();
    QVERIFY(!frame.isNull());
    QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
    QVERIFY(hasOpaquePixel(frame));
    QWidget* clipView = find(&page, QStringLiteral("pet_preview_clip"));
    QVERIFY(clipView->isVisible());
    QVERIFY(!find(&page, QStringLiteral("pet_preview_cover"))->isVisible());
    // What the stage draws is the keyed picture: clear at the edge, the pet in the middle.
    const QImage drawn = clipView->grab().toImage();
    QCOMPARE(qAlpha(drawn.pixel(1, 1)), 0);
    QVERIFY(hasOpaquePixel(drawn));

    // The clip stops while the app is in the background and plays again when it comes back.
    QSignalSpy foreground(&page, &PetDetailPage::foregroundChanged);
    page.onApplicationStateChanged(Qt::ApplicationHidden);
    QVERIFY(!page.videoPlayer()->isPlaying());
    page.onApplicationStateChanged(Qt::ApplicationActive);
    QVERIFY(page.videoPlayer()->isPlaying());
    QCOMPARE(foreground.count(), 2);

    // A cell plays its action; it is announced as selected.
    auto* feed = find<QAbstractButton>(&page, QStringLiteral("pet_detail_action_feed"));
    QVERIFY(feed && feed->isEnabled());
    QCOMPARE(feed->accessibleName(), QStringLiteral("预览喂食"));
    KeyedClipPlayer* idle = page.videoPlayer();
    press(feed);
    QTRY_VERIFY_WITH_TIMEOUT(page.videoPlayer() && page.videoPlayer() != idle, 30000);
    QCOMPARE(page.state().selectedActionKey, std::optional<QString>(QStringLiteral("feed")));
    QVERIFY(feed->isChecked());
    QVERIFY(find(&page, QStringLiteral("pet_detail_stage_action_feed")));

    // "放出桌面" on a pet that is not on the desktop yet.
    QVERIFY(!find(&page, QStringLiteral("pet_detail_return")));
    press(find(&page, QStringLiteral("pet_detail_switch")));
    QTRY_COMPARE_WITH_TIMEOUT(scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY(!page.state().activating);
    QVERIFY(page.state().isActive);
    QCOMPARE(scope.draftPetProvider().state().id, rig.ref.petId);

    // The user cares for it; releasing the same pet again keeps its stats and level.
    scope.statsProvider().replace(scope.statsProvider().state().copyWith({.intimacy = 93, .satiety = 81}));
    scope.levelingProvider().addGrowth(40);
    const qint64 growth = scope.levelingProvider().state().growthPoints;
    scope.appModeProvider().enterPetDetailMode();
    press(find(&page, QStringLiteral("pet_detail_return")));
    QTRY_COMPARE_WITH_TIMEOUT(scope.appModeProvider().state(), AppMode::pet, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!page.state().activating, 60000);
    QVERIFY(!(page.state().error).has_value());
    QCOMPARE(scope.appModeProvider().state(), AppMode::pet);
    QCOMPARE(scope.statsProvider().state().intimacy, 93);
    QCOMPARE(scope.statsProvider().state().satiety, 81);
    QCOMPARE(scope.levelingProvider().state().growthPoints, growth);
}

void TestPetDetailPage::renameChecksTheNameAndUpdatesServerListAndDesktopPet() {
    ClaimedCat rig;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    // Activated before the page is built, so the rename also has a desktop pet to update.
    awaitBlocking(petActivationCoordinatorProvider(scope).activate(rig.ref));
    PetLibraryController& library = petLibraryControllerProvider(scope);
    // The list must hold the pet before the rename; the check at the end reads the loaded items
    // without loading them again.
    awaitBlocking(library.load());
    PetDetailPage page(scope, PetDetailRequest{rig.ref});
    page.resize(480, 760);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(page.state().detail.has_value(), 30000);
    QVERIFY(page.state().isActive);
    const QString before = page.state().detail->name;

    press(find(&page, QStringLiteral("pet_detail_rename")));
    QTRY_VERIFY(page.renameDialog() && page.renameDialog()->isVisible());
    QDialog* dialog = page.renameDialog();
    auto* field = find<QLineEdit>(dialog, QStringLiteral("pet_rename_field"));
    QCOMPARE(field->text(), before);
    // Nine emoji of several code points each are nine characters; blanks are none.
    const QString family = QStringLiteral("👨‍👩‍👧");
    for (const QString& bad : {family.repeated(9), QStringLiteral("   ")}) {
        field->setText(bad);
        auto* error = find<QLabel>(dialog, QStringLiteral("pet_rename_error"));
        // On the second round the error of the first is still up until the text changes, so this
        // checks that editing hides it.
        QVERIFY(!error->isVisible());
        press(find(dialog, QStringLiteral("pet_rename_save")));
        QTRY_VERIFY(error->isVisible());
        QVERIFY(dialog->isVisible());
        QCOMPARE(error->text(), QStringLiteral("名字需要 1–8 个字"));
    }
    // The field holds three blanks at this point; they are trimmed before counting.
    QCOMPARE(find<QLabel>(dialog, QStringLiteral("pet_rename_counter"))->text(), QStringLiteral("0/8"));
    // Two families and two Chinese characters make four, well within eight, and the blanks around
    // them must not be saved.
    field->setText(QStringLiteral("  ") + family.repeated(2) + QStringLiteral("小白  "));
    // The Return key has to save just as the button does.
    QTest::keyClick(field, Qt::Key_Return);
    const QString renamed = family.repeated(2) + QStringLiteral("小白");
    QTRY_VERIFY(!page.renameDialog());
    QTRY_VERIFY_WITH_TIMEOUT(!page.state().renaming && page.state().detail->name == renamed, 20000);
    QVERIFY(!(page.state().error).has_value());
    QVERIFY(page.findChild<SnackBar*>());

    // The server, the library list, the pet on the desktop and its stored copy all have the name.
    QCOMPARE(awaitBlocking(petLibraryApiProvider().getDetail(rig.ref)).name, renamed);
    // Stays false if the pet is missing from the list, so an absent item fails the test as well as
    // an old name.
    bool listed = false;
    for (const UserPetListItem& item : library.state().items) {
        if (item.ref == rig.ref) listed = item.pet.name == renamed;
    }
    QVERIFY(listed);
    QCOMPARE(scope.draftPetProvider().state().name, renamed);
    // The stored copy is written after the change in memory, so it is read until the name arrives.
    QTRY_COMPARE(awaitBlocking(rig.cloud.prefs().repository().loadPet()).value_or(Pet()).name, renamed);
}

void TestPetDetailPage::expiringAddressesReloadTheDetailOnce() {
    ClaimedCat rig;
    // Every address now dies within the 30 s head-room, the cover's included.
    rig.cloud.setFaults({{"urlTtlMs", 10000}});
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    PetDetailPage page(scope, PetDetailRequest{rig.ref});
    QSignalSpy loads(&page, &PetDetailPage::detailLoaded);
    page.resize(480, 760);
    page.show();
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, 20000);
    QTest::qWait(1500);
    QCOMPARE(loads.count(), 2);
    QVERIFY(page.state().refreshedOnce);
    // Without a clip it could play, the stage shows the cover, quietly.
    QVERIFY(find(&page, QStringLiteral("pet_detail_stage_action_cover")));
    QVERIFY(!(page.state().notice).has_value());
    QVERIFY(!page.state().videoLoading);

    // A pull to refresh arms the reload again, once.
    page.scaffold()->triggerRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 4, 20000);
    QTest::qWait(1500);
    QCOMPARE(loads.count(), 4);

    // Addresses that look fresh but are refused (expired early): the dead cover and clip bring one
    // reload, then the paw and a notice stay.
    rig.cloud.resetFaults();
    rig.cloud.setFaults({{"expireUrls", true}});
    PetDetailPage refused(scope, PetDetailRequest{rig.ref});
    QSignalSpy refusedLoads(&refused, &PetDetailPage::detailLoaded);
    refused.resize(480, 760);
    refused.show();
    QTRY_COMPARE_WITH_TIMEOUT(refused.state().notice, std::optional<QString>(QStringLiteral("动作加载失败，已显示宠物封面")), 30000);
    QTest::qWait(1500);
    QCOMPARE(refusedLoads.count(), 2);
    QVERIFY(find(&refused, QStringLiteral("pet_preview_cover"))->isVisible());
    QVERIFY(refused.videoPlayer() == nullptr);
}

void TestPetDetailPage::serverGoingAwayDuringReleaseLeavesTheDesktopPetAlone() {
    ClaimedCat rig;
    AppScope scope({.repository = &rig.cloud.prefs().repository()});
    // Copies taken before the page exists; after the failed release the desktop must still equal
    // them.
    const Pet desktopPet = scope.draftPetProvider().state();
    const AppMode mode = scope.appModeProvider().state();
    PetDetailPage page(scope, PetDetailRequest{rig.ref});
    page.resize(480, 760);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(page.videoPlayer() != nullptr, 30000);

    // Downloads hang; the server goes away while the clips are on their way.
    rig.cloud.setFaults({{"latencyMs", 5000}, {"pathPrefix", "files/"}});
    press(find(&page, QStringLiteral("pet_detail_switch")));
    QTRY_VERIFY(page.state().activating);
    // After 800 ms the downloads, delayed by 5000 ms, are still waiting, so the stop hits them
    // half-way.
    QTest::qWait(800);
    rig.cloud.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!page.state().activating, 60000);

    QVERIFY(page.state().error.has_value() && !page.state().error->isEmpty());
    QVERIFY(find(&page, QStringLiteral("pet_preview_inline_error"))->isVisible());
    QCOMPARE(scope.appModeProvider().state(), mode);
    QCOMPARE(scope.draftPetProvider().state(), desktopPet);
    // No selection was stored, so the next start would not try to restore a pet that was never
    // fully fetched.
    QVERIFY(!(awaitBlocking(rig.cloud.prefs().repository().loadSelectedPetRef())).has_value());
    // The interrupted downloads have removed their partial files.
    QCOMPARE(partFilesUnder(m_home.path()), QStringList());
    // The page stays usable: the button can be pressed again.
    QVERIFY(find(&page, QStringLiteral("pet_detail_switch"))->isEnabled());
    QVERIFY(find(&page, QStringLiteral("pet_detail_back"))->isEnabled());
}

void TestPetDetailPage::detailShapesAndDeadClips() {
    QTemporaryDir media;
    // A real video is needed, since the page must be able to decode it and build a player.
    QFile clipFile(tamora::test::makeVideo(media.path(), QStringLiteral("clip.mp4"), QStringLiteral("0x00FF00"), 0.4));
    QVERIFY(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clip = clipFile.readAll();
    const QByteArray detailPath = TestCloud::path("pet/kh/pet/detail");
    SelectedPetRef ref;
    ref.petId = QStringLiteral("p1");
    ref.orderId = QStringLiteral("o1");

    // The token and the clips are set up before the page is shown, because it starts loading then;
    // the caller must have registered the detail answer already. The page is returned as an owner,
    // declared after the cloud and the scope in each block and so destroyed before them.
    const auto openPage = [&](TestCloud& cloud, AppScope& scope) {
        awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
        cloud.http.respond("/clips/feed.mp4", {200, clip, {{"Content-Type", "video/mp4"}}});
        cloud.http.respond("/clips/dead.mp4", {404, "gone", {{"Content-Type", "text/plain"}}});
        auto page = std::make_unique<PetDetailPage>(scope, PetDetailRequest{ref});
        page->resize(480, 760);
        page->show();
        return page;
    };
    // The port is known only once the server of that block exists, so the addresses are built from
    // it and not fixed.
    const auto clipUrl = [](TestCloud& cloud, const char* name) {
        return QStringLiteral("http://127.0.0.1:%1/clips/%2").arg(cloud.http.port()).arg(QLatin1String(name)).toStdString();
    };

    {
        // No actions: the cover, no spinner, no notice, no grid.
        TestCloud cloud;
        AppScope scope({.repository = &cloud.prefs.repository()});
        cloud.http.respond(detailPath, HttpFixture::json(detailAnswer(Json::array())));
        auto page = openPage(cloud, scope);
        QTRY_VERIFY(page->state().detail.has_value());
        QVERIFY(find(page.get(), QStringLiteral("pet_detail_stage_action_cover")));
        QCOMPARE(find(page.get(), QStringLiteral("pet_detail_stage_action_cover"))->accessibleName(),
                 QStringLiteral("阿黄宠物预览"));
        QVERIFY(!page->state().videoLoading);
        QVERIFY(!(page->state().notice).has_value());
        QVERIFY(!find(page.get(), QStringLiteral("pet_preview_actions"))->isVisible());
        QVERIFY(page->scaffold()->previewItems().isEmpty());
    }
    {
        // Three spellings of "feed", the first without an address: one cell, playing the clip.
        TestCloud cloud;
        AppScope scope({.repository = &cloud.prefs.repository()});
        // All three keys become "feed" once trimmed and lower-cased. The entry without an address
        // comes first, so keeping simply the first one would leave a disabled cell.
        const Json actions = Json::array({{{"key", "Feed"}},
                                          {{"key", "feed"}, {"url", clipUrl(cloud, "feed.mp4")}},
                                          {{"key", "FEED "}, {"url", clipUrl(cloud, "feed.mp4")}}});
        cloud.http.respond(detailPath, HttpFixture::json(detailAnswer(actions)));
        auto page = openPage(cloud, scope);
        QTRY_VERIFY_WITH_TIMEOUT(page->videoPlayer() != nullptr, 20000);
        QCOMPARE(page->state().selectedActionKey, std::optional<QString>(QStringLiteral("feed")));
        QCOMPARE(page->scaffold()->previewItems().size(), 1);
        auto cells = page->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^pet_detail_action_")));
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells.first()->objectName(), QStringLiteral("pet_detail_action_feed"));
        QVERIFY(cells.first()->isEnabled());
        QVERIFY(cells.first()->isChecked());
    }
    {
        // An action without an address is skipped; a clip that cannot be fetched reloads the
        // detail once, then the cover stays with a notice.
        TestCloud cloud;
        AppScope scope({.repository = &cloud.prefs.repository()});
        // "idle" has no address and cannot be chosen, so the selection must fall on "play", whose
        // clip answers 404.
        const Json actions = Json::array({{{"key", "idle"}}, {{"key", "play"}, {"url", clipUrl(cloud, "dead.mp4")}}});
        cloud.http.respond(detailPath, HttpFixture::json(detailAnswer(actions)));
        auto page = openPage(cloud, scope);
        // The notice appears only after the reload has failed to help, so waiting for it covers
        // both attempts.
        QTRY_COMPARE_WITH_TIMEOUT(page->state().notice, std::optional<QString>(QStringLiteral("动作加载失败，已显示宠物封面")), 20000);
        QCOMPARE(page->state().selectedActionKey, std::optional<QString>(QStringLiteral("play")));
        QCOMPARE(page->videoPlayer(), nullptr);
        QVERIFY(find(page.get(), QStringLiteral("pet_preview_cover"))->isVisible());
        // The first load and the single reload; a third request would mean that the page keeps
        // trying.
        QCOMPARE(cloud.http.paths().count(detailPath), 2);
        QCOMPARE(partFilesUnder(m_home.path()), QStringList());
    }
    {
        // A pet that is gone: back to the "my" tab.
        TestCloud cloud;
        AppScope scope({.repository = &cloud.prefs.repository()});
        // Entered first, so that the change to the home mode below is really caused by the answer.
        scope.appModeProvider().enterPetDetailMode();
        // The refusal is in the code of the body, and the page reacts to that code by leaving
        // instead of showing an error.
        cloud.http.respond(detailPath, HttpFixture::json(R"({"code":"PET_NOT_FOUND","msg":"宠物不存在"})"));
        auto page = openPage(cloud, scope);
        QTRY_COMPARE(scope.appModeProvider().state(), AppMode::home);
        QCOMPARE(scope.homeTabProvider().state(), HomeTab::my);
    }
}

// Supplies main() and the application object that widgets need; the .moc follows because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPetDetailPage)
#include "test_pet_detail_page.moc"
