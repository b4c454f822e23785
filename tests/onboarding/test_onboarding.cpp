// The creation wizard: name and progress rules, the form's photo panel through the fake picker,
// and the whole road (form, version and order, payment, generation, download, release) against
// devcloud, offscreen.
#include "base/await_blocking.h"
#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/persistence/app_folders.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "features/onboarding/generation_progress.h"
#include "data/models/pet_name_rules.h"
#include "features/onboarding/widgets/generation_pages.h"
#include "features/onboarding/widgets/onboarding_flow.h"
#include "features/onboarding/widgets/onboarding_form_page.h"
#include "features/onboarding/widgets/version_select_page.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_asset_readiness.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/fake_file_picker.h"
#include "support/fake_url_opener.h"
#include "support/media_files.h"
#include "support/screen_shots.h"
#include "support/temp_prefs.h"
#include "support/test_cloud.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>

#include <algorithm>

using namespace tamora;
using tamora::test::DevCloud;
using tamora::test::FakeFilePicker;
using tamora::test::HttpFixture;
using tamora::test::TempPrefs;
using tamora::test::TestCloud;

Q_DECLARE_METATYPE(PetOrderStatus)

namespace {
template <typename T>
T* child(QWidget& root, const char* name) {
    return root.findChild<T*>(QString::fromLatin1(name));
}

void press(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

// The form page shown over a fresh scope, with the fake picker and a folder for the picked files.
struct FormRig {
    TempPrefs prefs;
    FakeFilePicker picker;
    QTemporaryDir dir;
    AppScope scope{{.repository = &prefs.repository()}};
    OnboardingFormPage page{scope};
    FormRig() {
        page.resize(480, 900);
        page.show();
    }
};

// Toggles a checkable control the way a screen reader does: no click, only the toggle action.
void toggleAccessibly(QWidget* w) {
    QVERIFY(w);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface && iface->actionInterface());
    QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}
} // namespace

class TestOnboarding final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void nameRule_data();
    void nameRule();
    void generationView_data();
    void generationView();
    void failurePanels();
    void versionCards();
    void versionCardHover();
    void choicesToggledAccessibly();
    void userCountLine_data();
    void userCountLine();
    void generatingPageMotion();
    void formPhotosAndValidation();
    void badPicksAreRefusedAtPick_data();
    void badPicksAreRefusedAtPick();
    void payLinkOpensOnlyTrustedAddresses_data();
    void payLinkOpensOnlyTrustedAddresses();
    void payingThroughTheLinkFinishesThePet();
    void wholeRoadAgainstDevcloud();

private:
    QTemporaryDir m_home;
};

void TestOnboarding::initTestCase() {
    // The app's data folder ("uploads", "pets") lives in a temporary folder.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
}

void TestOnboarding::nameRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one") << "团" << true;
    QTest::newRow("eight emoji") << QString::fromUtf8("🐶🐱👨‍👩‍👧🐹🐰🦊🐻🐼") << true;
    QTest::newRow("nine") << QString::fromUtf8("一二三四五六七八九") << false;
    QTest::newRow("spaces only") << "   " << false;
    QTest::newRow("padded eight") << "  abcdefgh  " << true;
}

void TestOnboarding::nameRule() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidPetName(name), valid);
}

void TestOnboarding::generationView_data() {
    QTest::addColumn<PetOrderStatus>("status");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("materializing");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("stageIndex");
    QTest::addColumn<int>("activeStage"); // -1: no stage runs (waiting for payment, failed)
    QTest::addColumn<QString>("icon");
    QTest::newRow("prepare") << PetOrderStatus::generating << "PREPARE" << 0.4 << false << "正在观察爱宠的模样" << 51 << -1 << 0 << "pets";
    QTest::newRow("submit") << PetOrderStatus::generating << "SUBMIT_VIDEOS" << 0.0 << false << "正在还原爱宠的外形" << 25 << 1 << 2 << "pets";
    QTest::newRow("poll videos") << PetOrderStatus::generating << "POLL_VIDEOS" << 1.0 << false << "正在赋予爱宠灵动动作" << 90 << 1 << 2 << "pets";
    QTest::newRow("other stage") << PetOrderStatus::generating << "X" << 0.0 << false << "正在认识你的爱宠" << 25 << -1 << 0 << "pets";
    QTest::newRow("pending") << PetOrderStatus::pendingPayment << "" << 0.0 << false << "等待支付确认" << 5 << -1 << -1 << "pets";
    QTest::newRow("queued") << PetOrderStatus::generationQueued << "" << 0.0 << false << "正在准备爱宠形象" << 25 << -1 << 0 << "pets";
    QTest::newRow("completed") << PetOrderStatus::completed << "" << 1.0 << false << "爱宠准备好与你见面啦" << 90 << 2 << 3 << "pets";
    QTest::newRow("downloading") << PetOrderStatus::completed << "" << 1.0 << true << "正在接爱宠来到桌面" << 95 << 2 << 3 << "download";
    QTest::newRow("failed") << PetOrderStatus::generationFailed << "" << 0.3 << false << "爱宠形象生成遇到问题" << 30 << -1 << -1 << "pets";
}

void TestOnboarding::generationView() {
    QFETCH(PetOrderStatus, status);
    QFETCH(QString, stage);
    QFETCH(double, progress);
    QFETCH(bool, materializing);
    QFETCH(QString, title);
    QFETCH(int, percent);
    QFETCH(int, stageIndex);
    QFETCH(int, activeStage);
    QFETCH(QString, icon);
    PetOrder order;
    order.status = status;
    order.progress = progress;
    if (!stage.isEmpty()) order.stage = stage;
    const GenerationView view = generationViewOf(order, materializing);
    QCOMPARE(view.title, title);
    QCOMPARE(qRound(view.progress * 100), percent);
    QCOMPARE(view.completedStageIndex, stageIndex);
    QCOMPARE(view.activeStageIndex, activeStage);
    QCOMPARE(view.icon, icon);
}

void TestOnboarding::failurePanels() {
    PetOrder order;
    order.status = PetOrderStatus::generationFailed;
    order.failureCode = QStringLiteral("ark_api_key_missing ");
    QCOMPARE(failureMessageOf(order), QStringLiteral("生成服务暂不可用，请联系管理员"));
    QCOMPARE(failureActionOf(order), QStringLiteral("返回我的宠物"));
    order.failureCode.reset();
    QCOMPARE(failureMessageOf(order), QStringLiteral("爱宠形象生成遇到问题，请重新创建"));
    QCOMPARE(failureActionOf(order), QStringLiteral("重新创建"));
    order.status = PetOrderStatus::cancelled;
    QCOMPARE(failureMessageOf(order), QStringLiteral("爱宠生成已取消，请重新选择版本"));
    QCOMPARE(failureActionOf(order), QStringLiteral("重新选择版本"));
    order.failureMessage = QStringLiteral("  订单已过期 ");
    QCOMPARE(failureMessageOf(order), QStringLiteral("订单已过期"));
}

void TestOnboarding::versionCards() {
    QCOMPARE(versionPriceLabel(PetVersion::standard), QStringLiteral("¥28"));
    QCOMPARE(versionPriceLabel(PetVersion::pro), QStringLiteral("¥99"));
    QCOMPARE(versionPriceLabel(PetVersion::common), QStringLiteral("¥9.9"));
    QCOMPARE(versionChipRows(PetVersion::standard),
             (QList<QStringList>{{"AI 定制形象", "5 个基础动作"}, {"还原度85%", "2次修改机会"}}));
    QCOMPARE(versionChipRows(PetVersion::pro),
             (QList<QStringList>{{"AI 定制形象", "10 个基础动作"}, {"高级生成模型", "还原度98%"}, {"5次修改机会", "新功能体验"}}));
    VersionCard card(PetVersion::pro, true);
    QCOMPARE(card.accessibleName(), petVersionLabel(PetVersion::pro) + QStringLiteral("，更丰富的动作与桌面互动，¥99"));

    // The app's font is set in pixels: the price is still drawn big (its box is the top right
    // 62 x 30 of the frame), not in a one-point font.
    QFont pixels = card.font();
    pixels.setPixelSize(14);
    card.setFont(pixels);
    card.resize(480, 136);
    const QImage image = card.grab().toImage();
    const QRgb background = image.pixel(image.width() - 40, image.height() / 2);
    int inked = 0;
    for (int y = 22; y < 52; ++y) {
        for (int x = image.width() - 70; x < image.width() - 8; ++x) {
            inked += qGray(image.pixel(x, y)) < qGray(background) - 60;
        }
    }
    QVERIFY2(inked > 60, qPrintable(QString::number(inked)));

    // Each card shows its version's portrait (a picture of many colours), not a one-colour paw.
    for (PetVersion version : {PetVersion::standard, PetVersion::pro}) {
        VersionCard shown(version, false);
        shown.resize(480, 136);
        const QImage card = shown.grab().toImage();
        tamora::test::keepShot(card, QStringLiteral("version-card-") + petVersionName(version));
        QSet<QRgb> colours;
        for (int y = 22; y < 114; ++y) {
            for (int x = 16; x < 94; ++x) colours.insert(card.pixel(x, y));
        }
        QVERIFY2(colours.size() > 400, qPrintable(QString::number(colours.size())));
    }
}

void TestOnboarding::choicesToggledAccessibly() {
    TestCloud cloud;
    cloud.http.respond(TestCloud::path("user/pub/getUserCount"), HttpFixture::json(R"({"code":0,"count":3})"));
    AppScope scope({.repository = &cloud.prefs.repository()});
    OnboardingFormPage form(scope);
    VersionSelectPage versions(scope);
    // A category chip and a version card toggled without a click choose; toggling the chosen one
    // again leaves it chosen (and checked, as the screen reader reads it).
    for (int i = 0; i < 2; ++i) {
        toggleAccessibly(child<QWidget>(form, "pet_category_dog"));
        QCOMPARE(scope.draftPetProvider().state().category, PetCategory::dog);
        QVERIFY(child<QAbstractButton>(form, "pet_category_dog")->isChecked());
        QVERIFY(!child<QAbstractButton>(form, "pet_category_cat")->isChecked());
        toggleAccessibly(child<QWidget>(versions, "version_card_pro"));
        QVERIFY(child<QAbstractButton>(versions, "version_card_pro")->isChecked());
        QVERIFY(!child<QAbstractButton>(versions, "version_card_standard")->isChecked());
    }
    const QString chosen = QStringLiteral("✔ 已选 ") + petVersionLabel(PetVersion::pro);
    const auto labels = versions.findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == chosen; }));
    QTRY_VERIFY(child<QLabel>(versions, "version_user_count_text")->accessibleName().contains(u'3')); // settled
}

void TestOnboarding::versionCardHover() {
    QWidget host;
    host.resize(520, 200);
    auto* card = new VersionCard(PetVersion::standard, false, &host);
    card->setGeometry(20, 30, 480, 136);
    auto* other = new QWidget(&host);
    other->setGeometry(20, 170, 480, 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QRect before = card->geometry();

    // Over the card but off the chip: the card grows, painted only; no tooltip is armed.
    QTest::mouseMove(card, QPoint(10, 10));
    QTRY_COMPARE(card->hoverScale(), VersionCard::kHoverScale);
    QTRY_VERIFY(!card->isHoverAnimating());
    QCOMPARE(card->geometry(), before);
    QTest::qWait(VersionCard::kTooltipDelayMs + 100);
    QVERIFY(!card->shownChipTooltip());

    // Over the action count chip: the actions show above the chip after the delay, at most 280 wide.
    const QRectF chip = card->actionChipRect();
    QVERIFY(chip.isValid());
    QTest::mouseMove(card, chip.center().toPoint());
    QVERIFY(!card->shownChipTooltip());
    QTRY_VERIFY(card->shownChipTooltip());
    QWidget* tip = card->shownChipTooltip();
    QCOMPARE(tip->accessibleName(), QStringLiteral("包含动作：喂食、玩耍、摸摸头、待机、休眠"));
    QVERIFY(tip->width() <= VersionCard::kTooltipMaxWidth);
    QVERIFY(tip->geometry().bottom() < card->mapToGlobal(chip.topLeft().toPoint()).y());

    // Leaving hides the tooltip and shrinks the card back; then nothing keeps running.
    QTest::mouseMove(other, QPoint(5, 5));
    QTRY_VERIFY(!card->shownChipTooltip());
    QTRY_COMPARE(card->hoverScale(), 1.0);
    QVERIFY(!card->isHoverAnimating());
}

void TestOnboarding::userCountLine_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown"); // empty: the line goes away
    QTest::newRow("zero") << 200 << QByteArray(R"({"code":0,"count":0})") << QStringLiteral("— 已有宠物主 0 人把专属崽带回家 —");
    QTest::newRow("count") << 200 << QByteArray(R"({"code":0,"count":"1024"})")
                           << QStringLiteral("— 已有宠物主 1024 人把专属崽带回家 —");
    QTest::newRow("malformed") << 200 << QByteArray(R"({"code":0,"count":-3})") << QString();
    QTest::newRow("server error") << 500 << QByteArray(R"({"code":500})") << QString();
}

void TestOnboarding::userCountLine() {
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    TestCloud cloud;
    HttpFixture::Response response = HttpFixture::json(answer, status);
    response.delayMs = 200;
    cloud.http.respond(TestCloud::path("user/pub/getUserCount"), response);
    AppScope scope({.repository = &cloud.prefs.repository()});
    VersionSelectPage page(scope);
    page.resize(480, 900);
    page.show();
    auto* spinner = child<QWidget>(page, "version_user_count_spinner");
    auto* text = child<QLabel>(page, "version_user_count_text");
    QVERIFY(spinner && text);

    // While the count loads: the spinner and the loading text.
    QVERIFY(spinner->isVisible());
    QVERIFY(text->isVisible());
    QCOMPARE(text->accessibleName(), QStringLiteral("正在获取宠友数量…"));

    // Then the count without the spinner, or nothing at all.
    QTRY_VERIFY_WITH_TIMEOUT(!spinner->isVisible(), 15000);
    if (shown.isEmpty()) {
        QVERIFY(!text->isVisible());
    } else {
        QVERIFY(text->isVisible());
        QCOMPARE(QTextDocumentFragment::fromHtml(text->text()).toPlainText(), shown);
        QCOMPARE(text->accessibleName(), shown);
    }
}

void TestOnboarding::generatingPageMotion() {
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    GeneratingPage page(scope);
    page.resize(480, 800);
    page.setPaused(true); // no polling: this test watches only the page's motion
    page.show();
    QVERIFY(!page.isShimmering()); // off its step nothing moves

    PetOrder order;
    order.orderId = QStringLiteral("order-motion");
    order.status = PetOrderStatus::generating;
    order.stage = QStringLiteral("POLL_VIDEOS");
    order.progress = 0.5;
    scope.activePetOrderProvider().set(order);
    scope.wizardStepProvider().set(2);

    // The rows fade in one after another; each takes its own fade time after its delay.
    QAbstractAnimation* reveal = page.stageReveal();
    QVERIFY(reveal);
    const int rows = generationStages().size();
    QCOMPARE(reveal->totalDuration(), (rows - 1) * GeneratingPage::kStageStaggerMs + GeneratingPage::kStageFadeMs);
    for (int i = 0; i < rows; ++i) QCOMPARE(page.stageRowOpacity(i), 0.0);
    reveal->setCurrentTime(GeneratingPage::kStageFadeMs + 50);
    QCOMPARE(page.stageRowOpacity(0), 1.0);
    for (int i = 1; i < rows; ++i) {
        QVERIFY2(page.stageRowOpacity(i) < page.stageRowOpacity(i - 1), qPrintable(QString::number(i)));
    }
    QVERIFY(page.stageRowOpacity(rows - 1) > 0.0);
    QTRY_VERIFY(!page.stageReveal());
    for (int i = 0; i < rows; ++i) QCOMPARE(page.stageRowOpacity(i), 1.0);

    // The paw shimmers while the page is on its step, and stops as soon as it is not.
    QCOMPARE(page.centreIconName(), QStringLiteral("pets"));
    QVERIFY(page.isShimmering());
    scope.wizardStepProvider().set(1);
    QVERIFY(!page.isShimmering());
    scope.wizardStepProvider().set(2);
    QVERIFY(page.isShimmering());
    QVERIFY(page.stageReveal()); // back on the step, the rows come in again
}

void TestOnboarding::formPhotosAndValidation() {
    FormRig rig;
    FakeFilePicker& picker = rig.picker;
    QTemporaryDir& dir = rig.dir;
    AppScope& scope = rig.scope;
    OnboardingFormPage& page = rig.page;

    // Submitting without a name or photos: both errors, nothing written, still on the form.
    press(child<QWidget>(page, "submit_customization"));
    QVERIFY(child<QLabel>(page, "pet_name_error")->isVisible());
    QVERIFY(child<QLabel>(page, "pet_image_error")->isVisible());
    QCOMPARE(scope.wizardStepProvider().state(), 0);
    // The name's error goes as soon as what is typed is a valid name, not at the next submission.
    auto* name = child<QLineEdit>(page, "pet_name_field");
    QTest::keyClicks(name, QStringLiteral("   "));
    QVERIFY(child<QLabel>(page, "pet_name_error")->isVisible());
    name->setText(QStringLiteral("小橘"));
    QVERIFY(!child<QLabel>(page, "pet_name_error")->isVisible());

    // Category chips change the draft at once.
    press(child<QWidget>(page, "pet_category_dog"));
    QCOMPARE(scope.draftPetProvider().state().category, PetCategory::dog);

    // One photo with an upper-case ending, then five more of which two fit.
    picker.queue({tamora::test::writePhoto(dir.path(), QStringLiteral("Front.PNG"))});
    page.photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    const QString first = scope.draftPetProvider().state().uploadedImagePaths.first();
    QVERIFY2(QFileInfo(first).fileName().startsWith(QStringLiteral("pet_")) && first.endsWith(QStringLiteral("_0.png")),
             qPrintable(first));
    QCOMPARE(QFileInfo(first).dir().dirName(), QStringLiteral("uploads"));
    QVERIFY(!child<QLabel>(page, "pet_image_error")->isVisible()); // cleared by the photo
    QStringList five;
    for (int i = 0; i < 5; ++i) five << tamora::test::writePhoto(dir.path(), QStringLiteral("p%1.png").arg(i));
    picker.queue(five);
    page.photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 3);
    QCOMPARE(picker.requests().first(), (QStringList{"jpg", "jpeg", "png"}));
    // Full: the panel no longer asks the picker.
    page.photoPanel()->pick();
    QCOMPARE(picker.picks(), 2);

    // Removing the first photo makes the second the avatar; removing all keeps the last avatar.
    const QStringList three = scope.draftPetProvider().state().uploadedImagePaths;
    press(page.photoPanel()->findChildren<QAbstractButton*>(QStringLiteral("remove_pet_image")).first());
    QCOMPARE(scope.draftPetProvider().state().avatarPath, std::optional<QString>(three[1]));
    QTest::qWait(10);
    while (!scope.draftPetProvider().state().uploadedImagePaths.isEmpty()) {
        page.photoPanel()->removeAt(0);
    }
    QCOMPARE(scope.draftPetProvider().state().avatarPath, std::optional<QString>(three[2]));
    for (const QString& removed : three) QVERIFY2(!QFileInfo::exists(removed), qPrintable(removed)); // no copy left behind
    QVERIFY(!child<QLabel>(page, "pet_image_error")->isVisible());

    // A cancelled pick changes nothing.
    page.photoPanel()->pick();
    QTRY_VERIFY(!page.photoPanel()->isPicking());
    QVERIFY(scope.draftPetProvider().state().uploadedImagePaths.isEmpty());

    // A draft given up (a new start of the wizard, a sign-out) takes its copies with it; a pet
    // already created keeps them.
    picker.queue({tamora::test::writePhoto(dir.path(), QStringLiteral("again.png"))});
    page.photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    const QString kept = scope.draftPetProvider().state().uploadedImagePaths.first();
    Pet created = scope.draftPetProvider().state();
    created.id = QStringLiteral("pet_1");
    scope.draftPetProvider().set(created);
    resetAccountRuntime(scope);
    QVERIFY(QFileInfo::exists(kept));
    scope.draftPetProvider().setUploadedImages({kept});
    resetAccountRuntime(scope);
    QVERIFY(!QFileInfo::exists(kept));
}

void TestOnboarding::badPicksAreRefusedAtPick_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray png;
    {
        QTemporaryDir dir;
        QFile f(tamora::test::writePhoto(dir.path(), QStringLiteral("p.png")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        png = f.readAll();
    }
    // A real picture, one byte past what the storage takes.
    QTest::newRow("too big") << "big.png" << (png + QByteArray(10 * 1024 * 1024 + 1 - png.size(), '\0'))
                             << "“big.png”超过 10 MB，单张图片不能超过 10 MB";
    QTest::newRow("not an image") << "notes.jpg" << QByteArray("just some text, not a photo")
                                  << "“notes.jpg”不是可以识别的 JPG 或 PNG 图片，请重新选择";
    QTest::newRow("empty file") << "empty.png" << QByteArray() << "“empty.png”是空文件，请重新选择";
    QTest::newRow("header cut short") << "cut.png" << png.left(20)
                                      << "“cut.png”不是可以识别的 JPG 或 PNG 图片，请重新选择";
}

// A file the storage would refuse is refused at the pick, with its reason under the panel, and
// nothing of it is copied; a good photo picked with it is taken.
void TestOnboarding::badPicksAreRefusedAtPick() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    FormRig rig;
    FakeFilePicker& picker = rig.picker;
    QTemporaryDir& dir = rig.dir;
    AppScope& scope = rig.scope;
    OnboardingFormPage& page = rig.page;
    const QString bad = dir.filePath(name);
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const auto copiesNow = [] { return QDir(uploadCopiesFolder()).entryList(QDir::Files); };
    const QStringList before = copiesNow();

    picker.queue({bad});
    page.photoPanel()->pick();
    QTRY_VERIFY(!page.photoPanel()->isPicking());
    QCOMPARE(picker.picks(), 1);
    QVERIFY(scope.draftPetProvider().state().uploadedImagePaths.isEmpty());
    QCOMPARE(page.photoPanel()->pickError(), message);
    QVERIFY(child<QLabel>(page, "pet_image_pick_error")->isVisible());
    QCOMPARE(copiesNow(), before);

    const QString good = tamora::test::writePhoto(dir.path(), QStringLiteral("good.jpg"), QColor(40, 90, 200), "JPEG");
    picker.queue({bad, good});
    page.photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    QCOMPARE(page.photoPanel()->pickError(), message);
    QCOMPARE(copiesNow().size(), before.size() + 1);
}

void TestOnboarding::payLinkOpensOnlyTrustedAddresses_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("offered");
    QTest::newRow("this computer") << "http://127.0.0.1:8787/pay/ord_1?sig=ab" << true;
    QTest::newRow("https") << "https://pay.example.com/ord_1" << true;
    QTest::newRow("plain http elsewhere") << "http://pay.example.com/ord_1" << false;
    QTest::newRow("a local file") << "file:///etc/passwd" << false;
    QTest::newRow("another program") << "weixin://wxpay/bizpayurl?pr=1" << false;
    QTest::newRow("none") << "" << false;
}

// The QR card's link opens the payment page in the browser (pressed as assistive technology
// does), only for an address the app trusts; when the desktop cannot open it, the link is copied.
void TestOnboarding::payLinkOpensOnlyTrustedAddresses() {
    QFETCH(QString, link);
    QFETCH(bool, offered);
    TempPrefs prefs;
    tamora::test::FakeUrlOpener browser;
    AppScope scope({.repository = &prefs.repository()});
    GeneratingPage page(scope);
    page.resize(480, 800);
    page.setPaused(true);
    page.show();
    PetOrder order;
    order.orderId = QStringLiteral("ord_1");
    order.status = PetOrderStatus::pendingPayment;
    order.paymentRequired = true;
    PaymentSession session;
    session.orderId = order.orderId;
    session.qrCode = QStringLiteral("data:image/png;base64,AAAA");
    session.payUrl = link;
    scope.activePaymentSessionProvider().set(session);
    scope.activePetOrderProvider().set(order);
    scope.wizardStepProvider().set(2);

    auto* button = child<QWidget>(page, "payment_pay_link");
    QVERIFY(button);
    QCOMPARE(button->isVisible(), offered);
    if (!offered) return;
    QCOMPARE(button->accessibleName(), QStringLiteral("在浏览器中打开支付页面"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(browser.opened(), QList<QUrl>{QUrl(link)});

    browser.opens = false;
    QGuiApplication::clipboard()->clear();
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), link);
    const auto bars = page.findChildren<QLabel*>(QStringLiteral("snack_bar"));
    QVERIFY(!bars.isEmpty());
    QCOMPARE(bars.last()->text(), QStringLiteral("没能打开浏览器，支付链接已复制，可粘贴到浏览器中打开"));
}

// devcloud's payment page, opened as a browser opens it, pays the order: the page goes on to
// generation and the finished pet.
void TestOnboarding::payingThroughTheLinkFinishesThePet() {
    DevCloud cloud;
    cloud.signIn();
    QTemporaryDir dir;
    PetOrderService orders(cloud.client(), std::make_unique<PetCreationService>(cloud.client(), applicationSupportDirectory(),
                                                                                QStringLiteral("cdn.example.com")));
    setPetOrderServiceForTesting(&orders);
    Pet pet;
    pet.name = QStringLiteral("链接");
    pet.uploadedImagePaths = {tamora::test::writePhoto(dir.path(), QStringLiteral("link.png"))};
    const PetOrder order = awaitBlocking(orders.createOrder(QStringLiteral("link-1"), pet,
                                                            LevelingState::initial(PetVersion::standard), PetStats::defaults()));
    const PaymentCreationResult payment = awaitBlocking(orders.createPayment(order.orderId));
    QVERIFY(std::holds_alternative<PaymentSession>(payment));
    const PaymentSession session = std::get<PaymentSession>(payment);
    QVERIFY2(session.payUrl.startsWith(cloud.origin() + QStringLiteral("/pay/")), qPrintable(session.payUrl));

    // The browser: a plain navigation to the address, as a desktop browser sends it.
    QNetworkAccessManager network;
    int status = 0;
    QByteArray page;
    tamora::test::FakeUrlOpener browser;
    browser.onOpen = [&](const QUrl& url) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0"));
        request.setRawHeader("Accept", "text/html,application/xhtml+xml");
        request.setRawHeader("Sec-Fetch-Mode", "navigate");
        request.setRawHeader("Sec-Fetch-Dest", "document");
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            page = reply->readAll();
            reply->deleteLater();
        });
    };

    AppScope scope({.repository = &cloud.prefs().repository()});
    scope.draftPetProvider().set(pet);
    GeneratingPage generating(scope);
    generating.resize(480, 800);
    generating.show();
    scope.activePaymentSessionProvider().set(session);
    scope.activePetOrderProvider().set(order);
    scope.wizardStepProvider().set(2);
    auto* link = child<QAbstractButton>(generating, "payment_pay_link");
    QVERIFY(link && link->isVisible());
    link->click();
    QTRY_VERIFY_WITH_TIMEOUT(status != 0, 10000);
    QCOMPARE(status, 200);
    QVERIFY2(QString::fromUtf8(page).contains(QStringLiteral("支付成功")), page.constData());
    QTRY_COMPARE_WITH_TIMEOUT(scope.wizardStepProvider().state(), 3, 60000);
    QVERIFY(PetAssetReadiness::isReady(scope.draftPetProvider().state()));
    setPetOrderServiceForTesting(nullptr);
}

void TestOnboarding::wholeRoadAgainstDevcloud() {
    DevCloud cloud;
    cloud.signIn();
    FakeFilePicker picker;
    QTemporaryDir dir;
    PetOrderService orders(cloud.client(), std::make_unique<PetCreationService>(cloud.client(), applicationSupportDirectory(),
                                                                                QStringLiteral("cdn.example.com")));
    setPetOrderServiceForTesting(&orders);
    AppScope scope({.repository = &cloud.prefs().repository()});
    scope.appModeProvider().enterSetupMode();
    OnboardingFlow flow(scope);
    flow.resize(480, 760);
    flow.show();

    // Step 0: name and a photo.
    auto* name = child<QLineEdit>(flow, "pet_name_field");
    name->setText(QStringLiteral(" 小橘 "));
    picker.queue({tamora::test::writePhoto(dir.path(), QStringLiteral("cat.png"))});
    flow.formPage()->photoPanel()->pick();
    QTRY_COMPARE(scope.draftPetProvider().state().uploadedImagePaths.size(), 1);
    press(child<QWidget>(flow, "submit_customization"));
    QCOMPARE(scope.wizardStepProvider().state(), 1);
    QTRY_COMPARE(flow.shownStep(), 1);
    QVERIFY(child<QWidget>(flow, "wizard_back_button")->isVisible());
    QCOMPARE(scope.draftPetProvider().state().name, QStringLiteral("小橘"));

    // Step 1: standard, create: an order awaiting payment and its QR code.
    VersionSelectPage* versions = flow.versionPage();
    press(child<QWidget>(flow, "version_card_standard"));
    press(child<QWidget>(flow, "create_pet_button"));
    QTRY_VERIFY_WITH_TIMEOUT(scope.wizardStepProvider().state() == 2 || versions->error(), 30000);
    QVERIFY2(!versions->error(), qPrintable(versions->error().value_or(QString())));
    const PetOrder order = *scope.activePetOrderProvider().state();
    QVERIFY(scope.activePaymentSessionProvider().state().has_value());
    const QString requestId = *versions->clientRequestId();
    QVERIFY(requestId.startsWith(QStringLiteral("desktop-")));

    // Back and create again with the same draft: the same order, only a new payment.
    scope.wizardStepProvider().set(1);
    press(child<QWidget>(flow, "create_pet_button"));
    QTRY_VERIFY_WITH_TIMEOUT(scope.wizardStepProvider().state() == 2, 30000);
    QCOMPARE(versions->order()->orderId, order.orderId);
    QCOMPARE(*versions->clientRequestId(), requestId);
    QVERIFY(child<QWidget>(flow, "payment_qr_card")->isVisible());
    QCOMPARE(child<QLabel>(flow, "generation_title")->text(), QStringLiteral("等待支付确认"));
    QVERIFY(child<QLabel>(flow, "payment_qr_caption")->text().startsWith(QStringLiteral("请使用微信扫码支付 ¥28.00")));
    // Before payment no stage runs yet.
    for (int i = 0; i < generationStages().size(); ++i) {
        QCOMPARE(flow.findChild<QLabel*>(QStringLiteral("generation_stage_%1").arg(i))->property("stageState").toString(),
                 QStringLiteral("waiting"));
    }

    // In the background the page stops polling and says so; back in front it polls at once.
    flow.generatingPage()->setPaused(true);
    QVERIFY(!flow.generatingPage()->isPolling());
    QCOMPARE(child<QLabel>(flow, "generation_title")->text(), QStringLiteral("排队中"));
    flow.generatingPage()->setPaused(false);
    QVERIFY(flow.generatingPage()->isPolling());

    // Paid: stages run to completion, the clips download, the done page shows.
    QVERIFY(cloud.pay(order.orderId));
    QTRY_VERIFY_WITH_TIMEOUT(scope.wizardStepProvider().state() == 3, 60000);
    const Pet pet = scope.draftPetProvider().state();
    QCOMPARE(pet.id, order.petId);
    QCOMPARE(pet.name, QStringLiteral("小橘"));
    QVERIFY(PetAssetReadiness::isReady(pet));
    QCOMPARE(child<QLabel>(flow, "generation_done_name")->text(), QStringLiteral("小橘"));

    // Release: one snapshot with the selected reference, then pet mode.
    press(child<QWidget>(flow, "release_to_desktop_button"));
    QTRY_COMPARE(scope.appModeProvider().state(), AppMode::pet);
    AppStateRepository& repo = cloud.prefs().repository();
    const auto ref = awaitBlocking(repo.loadSelectedPetRef());
    QVERIFY(ref);
    QCOMPARE(ref->petId, order.petId);
    QCOMPARE(ref->orderId, std::optional<QString>(order.orderId));
    QCOMPARE(awaitBlocking(repo.loadPet())->generatedAssetPaths, pet.generatedAssetPaths);
    setPetOrderServiceForTesting(nullptr);
}

QTEST_MAIN(TestOnboarding)
#include "test_onboarding.moc"
