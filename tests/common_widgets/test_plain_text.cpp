// Text that comes from the server or from a user (pet names and descriptions, a plaza pet's
// texts, server messages) reaches the screen as typed: every label showing it is plain text, so
// markup such as "<h1>" or "<img src='file:…'>" is never drawn as a heading or loads a file.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "features/auth/widgets/auth_page.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "features/onboarding/widgets/generation_pages.h"
#include "features/pet_library/widgets/pet_detail_page.h"
#include "features/pet_library/widgets/pet_library_page.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "features/plaza/widgets/pet_plaza_page.h"
#include "features/plaza/widgets/plaza_detail_page.h"
#include "support/test_cloud.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {
// Puts markup into names, descriptions and messages, shows each page that displays them, and
// checks that the labels holding the text are set to plain text. One table-driven test builds the
// page a row names, feeding it through a scripted server answer, the app scope's state or a direct
// call. It then waits for the literal to appear among the page's labels. A separate test covers
// the tooltip, which must be escaped instead because it is read as rich text.
const QString kHeading = QStringLiteral("<h1><u>注入</u></h1>");
const QString kPicture = QStringLiteral("<img src='file:///tmp/tamora-x.png'> 好奇");
const QString kBold = QStringLiteral("<b>小</b>"); // eight characters: a name the app accepts

QByteArray answer(const Json& body) {
    return QByteArray::fromStdString(body.dump());
}

// A refusal in the server's usual envelope: a code other than 0, with the text to show in msg.
QByteArray refusal(const QString& message) {
    return answer(Json{{"code", "REFUSED"}, {"msg", toStd(message)}});
}

// The labels under `root` whose text holds `literal`.
QList<QLabel*> labelsShowing(const QWidget& root, const QString& literal) {
    // The search goes through all descendants, hidden ones included, and matches part of the text,
    // so a label that adds its own words around the literal is found too.
    QList<QLabel*> found;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text().contains(literal)) found << label;
    }
    return found;
}
} // namespace

class TestPlainText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shownAsTyped_data();
    void shownAsTyped();
    void nameTooltipShownAsTyped();
};

// The field column picks the branch that builds the page, so a new row needs a matching branch in
// shownAsTyped(). Each literal is looked for on its own, and all of them must turn up.
void TestPlainText::shownAsTyped_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("literals");
    QTest::newRow("own pet: name, description") << "pet detail" << QStringList{kHeading, kPicture};
    QTest::newRow("plaza pet: name, personality") << "plaza detail" << QStringList{kHeading, kPicture};
    QTest::newRow("server message: library") << "library error" << QStringList{kPicture};
    QTest::newRow("server message: plaza") << "plaza error" << QStringList{kHeading};
    QTest::newRow("server message: sign-in") << "sign-in error" << QStringList{kPicture};
    QTest::newRow("order: failure message, id") << "order failure" << QStringList{kHeading, kBold};
    QTest::newRow("new pet's name") << "done page" << QStringList{kHeading};
    QTest::newRow("desktop panel: pet name") << "pet panel" << QStringList{kBold};
    QTest::newRow("snack bar") << "snack bar" << QStringList{kPicture};
}

void TestPlainText::shownAsTyped() {
    QFETCH(QString, field);
    QFETCH(QStringList, literals);
    TestCloud cloud;
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    // Declared before the page, so the page is destroyed while the scope it was built on still
    // exists.
    AppScope scope({.repository = &cloud.prefs.repository()});
    std::unique_ptr<QWidget> page;
    // True once nothing the page asked the cloud for is still on its way (the cloud goes first).
    std::function<bool()> settled = [] { return true; };

    if (field == u"pet detail") {
        const Json item = {{"petId", "p1"},   {"orderId", "o1"},     {"name", toStd(kHeading)},
                           {"version", "standard"}, {"personality", toStd(kPicture)}, {"actions", Json::array()}};
        cloud.http.respond(TestCloud::path("pet/kh/pet/detail"), HttpFixture::json(answer({{"code", 0}, {"data", {{"item", item}}}})));
        SelectedPetRef ref;
        ref.sourceType = PetSourceType::generated;
        ref.petId = QStringLiteral("p1");
        ref.orderId = QStringLiteral("o1");
        page = std::make_unique<PetDetailPage>(scope, PetDetailRequest{ref, PetDetailOrigin::my});
    } else if (field == u"plaza detail") {
        const Json item = {{"id", "plz_1"}, {"name", toStd(kHeading)}, {"category", "cat"}, {"personality", toStd(kPicture)}};
        cloud.http.respond(TestCloud::path("pet/kh/plaza/detail"), HttpFixture::json(answer({{"code", 0}, {"data", {{"item", item}}}})));
        // The page's constructor takes no id, so the pet to show has to be put into the scope
        // first.
        openPlazaDetail(scope, QStringLiteral("plz_1"));
        page = std::make_unique<PlazaDetailPage>(scope);
        settled = [&scope] {
            // Not loading is also true before the query has begun, so a status or an error must be
            // there as well. Either outcome will do.
            const ClaimStatusState& claims = claimStatusControllerProvider(scope).state();
            return !claims.loading && (claims.status || claims.error);
        };
    } else if (field == u"library error") {
        cloud.http.respond(TestCloud::path("pet/kh/pet/list"), HttpFixture::json(refusal(kPicture)));
        page = std::make_unique<PetLibraryPage>(scope, PetLibraryPage::Options{});
    } else if (field == u"plaza error") {
        cloud.http.respond(TestCloud::path("pet/pub/plaza/list"), HttpFixture::json(refusal(kHeading)));
        page = std::make_unique<PetPlazaPage>(scope);
    } else if (field == u"sign-in error") {
        cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(answer({{"code", 10102}, {"msg", toStd(kPicture)}})));
        auto* auth = new AuthPage(scope);
        page.reset(auth);
        // The fields are looked up by object name and used without a null check, so renaming them
        // in the page breaks this row.
        auth->findChild<QLineEdit*>(QStringLiteral("auth_account_field"))->setText(QStringLiteral("alice"));
        auth->findChild<QLineEdit*>(QStringLiteral("auth_password_field"))->setText(QStringLiteral("secret1"));
        auth->submit();
    } else if (field == u"order failure") {
        PetOrder order;
        // The id and the failure message carry different markup, so finding one cannot stand in
        // for the other.
        order.orderId = kBold;
        order.status = PetOrderStatus::generationFailed;
        order.failureMessage = kHeading;
        auto* generating = new GeneratingPage(scope);
        page.reset(generating);
        generating->setPaused(true); // shows the order as it is, without polling
        // Set only after the pause, so the order never reaches a page that is free to poll for it.
        scope.activePetOrderProvider().set(order);
        scope.wizardStepProvider().set(2);
    } else if (field == u"done page") {
        // The name is taken from the draft pet in the scope, so this row needs no server answer.
        scope.draftPetProvider().setName(kHeading);
        page = std::make_unique<GenerationDonePage>(scope);
    } else if (field == u"pet panel") {
        scope.draftPetProvider().setName(kBold);
        auto* hud = new InteractionHud(scope);
        page.reset(hud);
        hud->setOpen(true);
    } else if (field == u"snack bar") {
        // A bare widget is host enough: the snack bar's label is found among its descendants.
        page = std::make_unique<QWidget>();
        SnackBar::show(page.get(), kPicture);
    }
    // A field name that matches no branch leaves the page null and fails here with that name.
    QVERIFY2(page, qPrintable(field));
    page->resize(480, 760);
    page->show();

    for (const QString& literal : literals) {
        // Answers arrive through the event loop, hence the wait. It also guarantees at least one
        // label, without which the loop below would pass having checked nothing.
        QTRY_VERIFY2_WITH_TIMEOUT(!labelsShowing(*page, literal).isEmpty(), qPrintable(literal), 10000);
        for (QLabel* label : labelsShowing(*page, literal)) {
            // text() returns the source string whatever the format, so finding the literal proves
            // nothing about how it is drawn. QLabel's default, Qt::AutoText, would guess "<h1>" to
            // be rich text, so the format must be set explicitly.
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + u' ' + literal));
        }
    }
    // Waits for the claim query too, so the test does not tear down the scope and the server in
    // the middle of it.
    QTRY_VERIFY(settled());
}

// The detail page's name also shows whole in its tooltip: escaped, so the tooltip reads as typed.
void TestPlainText::nameTooltipShownAsTyped() {
    TestCloud cloud;
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    const Json item = {{"petId", "p1"}, {"orderId", "o1"}, {"name", toStd(kHeading)}, {"version", "standard"}};
    cloud.http.respond(TestCloud::path("pet/kh/pet/detail"), HttpFixture::json(answer({{"code", 0}, {"data", {{"item", item}}}})));
    AppScope scope({.repository = &cloud.prefs.repository()});
    SelectedPetRef ref;
    ref.sourceType = PetSourceType::generated;
    ref.petId = QStringLiteral("p1");
    ref.orderId = QStringLiteral("o1");
    PetDetailPage page(scope, PetDetailRequest{ref, PetDetailOrigin::my});
    page.resize(480, 760);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QLabel* name = nullptr;
    // The lookup repeats on every try, so a label created later is still picked up. Comparing the
    // text as well keeps the test from going on with a label that the answer has not filled yet.
    QTRY_VERIFY_WITH_TIMEOUT((name = page.findChild<QLabel*>(QStringLiteral("pet_preview_name"))) && name->text() == kHeading,
                             10000);
    // Sent straight to the label, so no mouse movement or hover delay is involved. The local and
    // global positions name the same point.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), name->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(name, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // Reads the tooltip as rich text would be read. Escaped, "&lt;h1&gt;" comes back as the typed
    // "<h1>"; unescaped, the tags would vanish and only 注入 would remain.
    QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), kHeading);
    // The tooltip belongs to the application and not to the page, so it is hidden explicitly.
    QToolTip::hideText();
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
