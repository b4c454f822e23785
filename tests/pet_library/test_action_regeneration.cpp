// Making single actions of a generated pet again: the messages shown for server errors, the
// order's controller against a scripted loopback server (seeding, announcing finished tasks once,
// the poll spacing, kept request ids), and the detail page against devcloud (confirmation, badge,
// a poll error shown with its retry, polling while unfocused, the finished task and the new clip
// in the pet on the desktop).
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet_library/action_regeneration_controller.h"
#include "features/pet_library/pet_library_api.h"
#include "features/pet_library/widgets/pet_detail_page.h"
#include "features/pet_library/widgets/pet_detail_regeneration.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDateTime>
#include <QRegularExpression>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using namespace std::chrono_literals;
using tamora::test::DevCloud;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

namespace {

// Triggers the control through its accessibility press action, so a control that exposes none
// fails here. A failed QVERIFY returns from this helper only: the test is marked as failed, but
// the caller carries on with its next line.
void press(QWidget* widget) {
    QVERIFY2(widget, "control not found");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// Polls run when the test says so; the delays asked for are kept.
class ManualScheduler final : public PollScheduler {
public:
    // Replaces any callback stored earlier, so one poll at most is pending. Each delay asked for
    // is still appended, and a test can check the whole sequence afterwards.
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        delays.push_back(delay.count());
        m_fire = std::move(fire);
        m_pending = true;
    }
    // Only the flag is cleared. The delay already noted stays in the list, so a cancelled poll
    // still counts there.
    void cancel() override { m_pending = false; }
    bool isPending() const override { return m_pending; }
    void fire() {
        QVERIFY(m_pending);
        // The flag must drop before the callback runs: a callback that schedules the next poll
        // sets it again, and clearing it afterwards would lose that.
        m_pending = false;
        m_fire();
    }

    // Milliseconds, in the order in which the controller asked for them.
    QList<qint64> delays;

private:
    std::function<void()> m_fire;
    bool m_pending = false;
};

// The status is passed through as raw text, so a test can feed other spellings such as "SUCCESS"
// beside "succeeded" and exercise the parsing.
Json task(const char* id, const char* action, const char* status) {
    return {{"regenerationId", id}, {"actionKey", action}, {"status", status}};
}

// The limit of 3 and the eligibility are fixed here; a test that needs other values changes the
// parsed summary instead. Active and recent tasks are separate lists, and a task that ends has to
// move from the first to the second.
Json summary(Json active, Json recent, int remaining = 2) {
    return {{"limit", 3}, {"remaining", remaining}, {"eligible", true}, {"activeTasks", active}, {"recentTasks", recent}};
}

// Wraps a summary the way the order status request returns it: a zero code, then data, order and
// regeneration. The order itself stays completed whatever its tasks do.
HttpFixture::Response orderAnswer(const Json& regeneration) {
    const Json body = {{"code", 0},
                       {"data", {{"order", {{"orderId", "o1"}, {"petId", "p1"}, {"status", "completed"}, {"regeneration", regeneration}}}}}};
    return HttpFixture::json(QByteArray::fromStdString(body.dump()));
}

// The first byte picks the content type: a body starting with '{' is sent as JSON, anything else
// as HTML. The HTTP status is independent of it, so a refusal can travel as status 200 with an
// error code in the JSON, and a gateway failure as 502 with a page.
HttpFixture::Response failure(int status, const QByteArray& body) {
    return {status, body, {{"Content-Type", body.startsWith('{') ? "application/json" : "text/html"}}};
}

// A controller of order "o1" over a scripted server, polled by hand.
struct Rig {
    // The order of these members matters. The service uses the client of the cloud and the
    // controller uses the service, so they are built in that order and destroyed in reverse, the
    // controller first.
    TestCloud cloud{2s};
    PetOrderService orders{cloud.client(), nullptr};
    // The controller's unique_ptr owns the scheduler; this raw pointer is kept only to fire polls
    // and read delays, and must not be deleted here or used after the controller is gone.
    ManualScheduler* scheduler = new ManualScheduler;
    ActionRegenerationController controller{QStringLiteral("o1"), orders, std::unique_ptr<PollScheduler>(scheduler)};
    Rig() { awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok"))); }

    // Fires the scheduled poll and waits for it to end.
    void poll() {
        // Counted before firing, because the request may reach the server after fire() has
        // returned. Without the count, the wait could end before the poll had sent anything.
        const int requests = cloud.http.requests().size();
        scheduler->fire();
        // Running: polling with nothing scheduled; done: the next poll scheduled, or polling off.
        QTRY_VERIFY(cloud.http.requests().size() > requests && !pollRunning());
    }
    // True between the firing of a poll and its outcome: the controller still wants to poll, but
    // has not scheduled the next one yet.
    bool pollRunning() const { return controller.state().polling && !scheduler->isPending(); }
    // Reads the ids from what the server received, not from the controller's state. A request
    // without an id adds an empty string, so the size of the list is still the number of submits
    // sent.
    QStringList sentRequestIds() const {
        QStringList ids;
        for (const auto& r : cloud.http.requests()) {
            if (r.path == TestCloud::path("pet/kh/order/regenerateAction")) {
                ids << QString::fromStdString(Json::parse(r.body.toStdString()).value("clientRequestId", ""));
            }
        }
        return ids;
    }
};

// Uses the production parser, so summaries handed over directly are read by the same rules for
// keys and statuses as any other JSON given to it.
ActionRegenerationSummary summaryOf(const Json& json) {
    return ActionRegenerationSummary::fromJson(json);
}

} // namespace

class TestActionRegeneration final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void errorMessages_data();
    void errorMessages();
    void requestIdsAreFreshAndWellFormed();
    void buttonFollowsTheState();
    void finishedTasksAreAnnouncedOnceAndNotOnSeeding();
    void pollSpacingBacksOffAndResets();
    void failedSubmitKeepsItsRequestIdForTheRetry();
    void detailPageRegeneratesTheActivePetsClip();

private:
    // Lives as long as the test object and removes its folder when destroyed.
    QTemporaryDir m_home;
};

void TestActionRegeneration::initTestCase() {
    // Set before the first test runs, so that data and cache files go to the temporary folder and
    // not to the profile of whoever runs the tests.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
}

void TestActionRegeneration::errorMessages_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Thirty-two hex digits, the shape of an id that should not be shown to the user. The row with
    // the cleaned message embeds it.
    const QString hex = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015");
    QTest::newRow("known code") << "ORDER_NOT_COMPLETED" << "" << "x" << "爱宠生成完成后才能重做动作";
    // The primary code says nothing useful here, so the secondary one decides, after its blanks
    // are trimmed and its case is ignored.
    QTest::newRow("code in the secondary code, any case")
        << "400" << " action_not_found " << "x" << "这个动作暂时无法重做";
    QTest::newRow("artifact") << "ACTION_ARTIFACT_NOT_FOUND" << "" << "x" << "这个动作的原始素材不完整，请联系管理员";
    QTest::newRow("source") << "REGENERATION_SOURCE_UNAVAILABLE" << "" << "x" << "原始形象暂不可用，这个爱宠目前无法重做动作";
    // This code must give the text about a running task, not the one about a used-up quota,
    // although both kinds of refusal concern a limit.
    QTest::newRow("in progress before quota") << "REGENERATION_IN_PROGRESS_LIMIT" << "" << "x" << "这个动作已有重做任务，请稍后查看";
    QTest::newRow("quota") << "REGENERATION_QUOTA_EXCEEDED" << "" << "x" << "重做次数已用完";
    // Sent as a JSON number, as the test turns numeric codes into integers.
    QTest::newRow("429 is a quota error") << "429" << "" << "x" << "重做次数已用完";
    QTest::newRow("not supported") << "REGENERATION_NOT_SUPPORTED" << "" << "x" << "当前宠物不支持动作重做";
    // An unknown code falls back to the server's text. The outer blanks go, the 32-digit id
    // becomes "任务标识" and the whole address, query included, becomes "相关资源". The short "ab12" is
    // hex too, but stays.
    QTest::newRow("server message cleaned")
        << "E1" << ""
        << QString(u"  任务 " + hex + u" 失败，见 https://cdn.example.com/a/b.mp4?sig=1 ab12  ")
        << "任务 任务标识 失败，见 相关资源 ab12";
    QTest::newRow("blank message") << "E1" << "" << "   " << "动作重做失败，请稍后再试";
    // Of the 100 characters, 80 are kept and the ellipsis is added after them, which makes 81 in
    // all.
    QTest::newRow("long message cut") << "E1" << "" << QString(100, u'长') << QString(QString(80, u'长') + u'…');
}

void TestActionRegeneration::errorMessages() {
    QFETCH(QString, code);
    QFETCH(QString, secondary);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // "429" and "400" parse as integers and become JSON numbers; "E1" and the named codes do not
    // and stay strings. Both forms have to lead to the right message.
    bool numeric = false;
    const qint64 n = code.toLongLong(&numeric);
    const Json codeJson = numeric ? Json(n) : Json(code.toStdString());
    // An empty secondary column means that the server sent none, which is a JSON null and not an
    // empty string.
    const ApiException e(codeJson, message, secondary.isEmpty() ? Json(nullptr) : Json(secondary.toStdString()));
    QCOMPARE(regenerationErrorMessage(e), shown);
    // Does not depend on the row: a network failure has a fixed text, and its own message "超时" is
    // not shown.
    QCOMPARE(regenerationErrorMessage(ApiException::network(QStringLiteral("超时"))), QStringLiteral("网络连接失败，请稍后重试"));
}

void TestActionRegeneration::requestIdsAreFreshAndWellFormed() {
    // The thirteen digits are a time in milliseconds, compared with the clock below; the 32 hex
    // digits after them are lower case.
    const QRegularExpression form(QStringLiteral("^regen_(\\d{13})_[0-9a-f]{32}$"));
    const QString a = newRegenerationRequestId();
    const QString b = newRegenerationRequestId();
    const auto match = form.match(a);
    QVERIFY2(match.hasMatch(), qPrintable(a));
    QVERIFY(form.match(b).hasMatch());
    // Both ids may be made within the same millisecond, so the time alone cannot keep them apart;
    // the hex part has to.
    QVERIFY(a != b);
    QVERIFY(qAbs(match.captured(1).toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
}

// The look is computed from a state and a key alone, so this test needs neither a page nor a
// server. It changes one state step by step, and later checks build on the earlier changes.
void TestActionRegeneration::buttonFollowsTheState() {
    ActionRegenerationState state;
    state.summary = summaryOf(summary(Json::array({task("t1", "headpat", "running")}), Json::array(), 2));
    using Look = PetDetailRegeneration::ButtonLook;
    // Captures the state by reference, so each call sees the changes made since the previous one.
    const auto look = [&](const QString& key, const QString& label) { return PetDetailRegeneration::buttonLook(state, key, label); };

    Look idle = look(QStringLiteral("feed"), QStringLiteral("喂食"));
    QVERIFY(idle.enabled && !idle.busy);
    QCOMPARE(idle.text, QStringLiteral("重做"));
    QCOMPARE(idle.tooltip, QStringLiteral("重做“喂食”动作，剩余 2 次"));
    QCOMPARE(idle.accessibleName, QStringLiteral("重做喂食动作，剩余2次"));

    // The running task's key is the server's spelling of this action.
    Look active = look(QStringLiteral("pet_head"), QStringLiteral("摸头"));
    QVERIFY(!active.enabled && active.busy);
    QCOMPARE(active.text, QStringLiteral("重做中"));
    QCOMPARE(active.tooltip, QStringLiteral("“摸头”正在重做，旧动作仍可预览"));

    // A request id still pending while nothing is being submitted means that an attempt got no
    // clear answer, which turns the button into a retry. The lookup with "FEED" has to find the
    // entry stored under "feed".
    state.pendingRequestIds.insert(QStringLiteral("feed"), QStringLiteral("regen_1_x"));
    Look retry = look(QStringLiteral("FEED"), QStringLiteral("喂食"));
    QVERIFY(retry.enabled);
    QCOMPARE(retry.text, QStringLiteral("重试"));
    QCOMPARE(retry.tooltip, QStringLiteral("重新提交“喂食”动作"));
    // The pending id is still there, so this also checks the precedence: a submission under way
    // wins over the offer to retry.
    state.submittingActions.insert(QStringLiteral("feed"));
    Look submitting = look(QStringLiteral("feed"), QStringLiteral("喂食"));
    QVERIFY(!submitting.enabled && submitting.busy);
    QCOMPARE(submitting.text, QStringLiteral("提交中"));

    // No quota left, or not eligible: blocked whatever else holds.
    state.summary->remaining = 0;
    // "play" has no task, no pending id and no submission, so the quota is the only thing that can
    // disable it.
    Look used = look(QStringLiteral("play"), QStringLiteral("玩耍"));
    QVERIFY(!used.enabled);
    QCOMPARE(used.tooltip, QStringLiteral("重做次数已用完"));
    state.summary->remaining = 2;
    // Two takes are left, yet the pet is not eligible; the tooltip is the same as for an empty
    // quota.
    state.summary->eligible = false;
    QCOMPARE(look(QStringLiteral("play"), QStringLiteral("玩耍")).tooltip, QStringLiteral("重做次数已用完"));
}

void TestActionRegeneration::finishedTasksAreAnnouncedOnceAndNotOnSeeding() {
    Rig rig;
    const QByteArray status = TestCloud::path("pet/kh/order/status");
    // Seeded with an already finished take of "feed" and a running one of "play".
    rig.controller.syncSummary(summaryOf(summary(Json::array({task("t2", "play", "running")}),
                                                 Json::array({task("t1", "feed", "succeeded")}))));
    // The first summary only records what is already finished. Announcing "t1" here would report
    // an old result each time the order is opened.
    QVERIFY(rig.controller.state().terminalEvents.isEmpty());
    QVERIFY(rig.controller.state().polling);
    QCOMPARE(rig.scheduler->delays, QList<qint64>({3000}));
    QCOMPARE(rig.controller.state().activeActionKeys(), QStringList({QStringLiteral("play")}));

    // "play" ends: announced once, and polling stops since nothing is unfinished.
    const Json done = summary(Json::array(), Json::array({task("t1", "feed", "succeeded"), task("t2", "play", "SUCCESS")}), 1);
    rig.cloud.http.respond(status, orderAnswer(done));
    rig.poll();
    QCOMPARE(rig.controller.state().terminalEvents.size(), 1);
    QCOMPARE(rig.controller.state().terminalEvents.first().id, QStringLiteral("t2"));
    QCOMPARE(rig.controller.state().terminalEvents.first().status, ActionRegenerationTaskStatus::succeeded);
    QVERIFY(!rig.controller.state().polling);
    QVERIFY(!rig.scheduler->isPending());
    QCOMPARE(rig.controller.state().summary->remaining, qint64(1));

    // The same summary from a reloaded detail announces nothing again.
    rig.controller.syncSummary(summaryOf(done));
    QCOMPARE(rig.controller.state().terminalEvents.size(), 1);
    QVERIFY(!rig.scheduler->isPending());

    // A task that has not been seen active is not announced either.
    rig.controller.syncSummary(summaryOf(summary(Json::array(), Json::array({task("t9", "idle", "failed")}))));
    QCOMPARE(rig.controller.state().terminalEvents.size(), 1);
}

void TestActionRegeneration::pollSpacingBacksOffAndResets() {
    Rig rig;
    const QByteArray status = TestCloud::path("pet/kh/order/status");
    const Json running = summary(Json::array({task("t1", "feed", "running")}), Json::array());
    const auto down = failure(502, "<html>bad gateway</html>");
    rig.controller.syncSummary(summaryOf(running));
    // Three network failures, a success, a 429, another network failure, then an error that stops.
    for (const auto& answer : {down, down, down, orderAnswer(running), failure(429, "<html>slow down</html>"), down,
                               failure(200, R"({"code":"ORDER_NOT_FOUND","msg":"订单不存在"})")}) {
        rig.cloud.http.respond(status, answer);
    }
    for (int i = 0; i < 6; ++i) rig.poll();
    // The first wait, then after each poll: 3, 6, 12 after the failures; 3 after the success;
    // 3 after the 429 (it leaves the spacing alone); 3 after the next failure (a fresh start).
    QCOMPARE(rig.scheduler->delays, QList<qint64>({3000, 3000, 6000, 12000, 3000, 3000, 3000}));
    QVERIFY(!(rig.controller.state().pollError).has_value());

    rig.poll();
    QCOMPARE(rig.controller.state().pollError, std::optional<QString>(QStringLiteral("订单不存在")));
    QVERIFY(!rig.controller.state().polling);
    QVERIFY(!rig.scheduler->isPending());

    // The retry clears the error and asks at once; the spacing starts afresh.
    rig.cloud.http.respond(status, orderAnswer(running));
    const int stopped = rig.cloud.http.requests().size();
    rig.controller.retryPolling();
    QVERIFY(!(rig.controller.state().pollError).has_value());
    QTRY_COMPARE(rig.cloud.http.requests().size(), stopped + 1);
    QTRY_VERIFY(rig.scheduler->isPending());
    QCOMPARE(rig.scheduler->delays.last(), 3000);

    // In the background nothing polls; coming back polls at once.
    rig.controller.pause();
    rig.cloud.http.respond(status, orderAnswer(running));
    const int before = rig.cloud.http.requests().size();
    rig.controller.syncSummary(summaryOf(running));
    QVERIFY(!rig.scheduler->isPending());
    rig.controller.resume();
    QTRY_COMPARE(rig.cloud.http.requests().size(), before + 1);
    QTRY_VERIFY(rig.scheduler->isPending());
    QVERIFY(!(rig.controller.state().pollError).has_value());
    // Disposed: the pending poll is dropped.
    rig.controller.dispose();
    QVERIFY(!rig.scheduler->isPending());
}

void TestActionRegeneration::failedSubmitKeepsItsRequestIdForTheRetry() {
    Rig rig;
    const QByteArray submitPath = TestCloud::path("pet/kh/order/regenerateAction");
    rig.controller.syncSummary(summaryOf(summary(Json::array(), Json::array())));

    // The first request never gets an answer (the client gives up); the second succeeds.
    HttpFixture::Response silent;
    silent.neverAnswer = true;
    rig.cloud.http.respond(submitPath, silent);
    // The server answers a submit with the new task and a whole summary, here with one take left,
    // so the state can be updated before any poll.
    const Json accepted = {{"code", 0},
                           {"data",
                            {{"task", task("t5", "feed", "pending")},
                             {"regeneration", summary(Json::array({task("t5", "feed", "pending")}), Json::array(), 1)}}}};
    rig.cloud.http.respond(submitPath, HttpFixture::json(QByteArray::fromStdString(accepted.dump())));
    // Registered before the submit, because an accepted submit polls without waiting for the
    // scheduler.
    rig.cloud.http.respond(TestCloud::path("pet/kh/order/status"),
                           orderAnswer(summary(Json::array({task("t5", "feed", "running")}), Json::array(), 1)));

    // A failed submit does not throw; its outcome has to be read from the state.
    awaitBlocking(rig.controller.submit(QStringLiteral("feed")));
    const ActionRegenerationState& failed = rig.controller.state();
    QCOMPARE(failed.submitErrors.value(QStringLiteral("feed")), QStringLiteral("网络连接失败，请稍后重试"));
    QVERIFY(failed.hasRetryableSubmission(QStringLiteral("feed")));
    QVERIFY(!failed.isSubmitting(QStringLiteral("feed")));

    // The key differs in case and has a trailing blank, yet it must lead to the id kept under
    // "feed".
    awaitBlocking(rig.controller.submit(QStringLiteral("Feed ")));
    const QStringList ids = rig.sentRequestIds();
    QCOMPARE(ids.size(), 2);
    QVERIFY(ids[0].startsWith(u"regen_"));
    // The first request did reach the server, although its answer never came. Sending the same id
    // again lets both be recognised as one order; a new id could use the quota twice.
    QCOMPARE(ids[1], ids[0]);
    QVERIFY(rig.controller.state().pendingRequestIds.isEmpty());
    QVERIFY(rig.controller.state().submitErrors.isEmpty());
    QVERIFY(rig.controller.state().activeTaskFor(QStringLiteral("feed")));
    // The answer starts polling at once.
    QTRY_VERIFY(rig.cloud.http.paths().contains(TestCloud::path("pet/kh/order/status")));

    // A refusal forgets the id, asks for a reload (quota) and the next submit gets a new id.
    Rig refused;
    // A rig of its own, so its list of sent ids starts empty.
    refused.controller.syncSummary(summaryOf(summary(Json::array(), Json::array())));
    refused.cloud.http.respond(submitPath, failure(200, R"({"code":"REGENERATION_QUOTA_EXCEEDED","msg":"额度不足"})"));
    awaitBlocking(refused.controller.submit(QStringLiteral("idle")));
    QVERIFY(!refused.controller.state().hasRetryableSubmission(QStringLiteral("idle")));
    // Counts the requests to load the detail again: the quota on the screen was evidently out of
    // date.
    QCOMPARE(refused.controller.state().refreshSerial, 1);
    QCOMPARE(refused.controller.state().submitErrors.value(QStringLiteral("idle")), QStringLiteral("重做次数已用完"));
    // After a clear refusal the next attempt is a new order, so it must not carry the old id.
    awaitBlocking(refused.controller.submit(QStringLiteral("idle")));
    const QStringList again = refused.sentRequestIds();
    QCOMPARE(again.size(), 2);
    QVERIFY(again[0] != again[1]);
}

void TestActionRegeneration::detailPageRegeneratesTheActivePetsClip() {
    // A take needs ten minutes of devcloud's clock, so it finishes when the test moves the clock.
    DevCloud cloud({QStringLiteral("--regeneration"), QStringLiteral("10m")});
    cloud.signIn();
    const PetOrder order = cloud.createPaidOrder(QStringLiteral("desktop-r-1"), QStringLiteral("豆豆"));
    PetOrderService orders(cloud.client(), nullptr);
    setPetOrderServiceForTesting(&orders);
    const auto restore = qScopeGuard([] { setPetOrderServiceForTesting(nullptr); });
    QTRY_VERIFY_WITH_TIMEOUT(awaitBlocking(orders.getOrder(order.orderId)).status == PetOrderStatus::completed, 60000);
    SelectedPetRef ref;
    ref.petId = order.petId;
    ref.orderId = order.orderId;

    AppScope scope({.repository = &cloud.prefs().repository()});
    awaitBlocking(petActivationCoordinatorProvider(scope).activate(ref));
    const QString oldFeed = scope.draftPetProvider().state().generatedAssetPaths.at(QStringLiteral("feed"));

    auto page = std::make_unique<PetDetailPage>(scope, PetDetailRequest{ref});
    page->resize(480, 760);
    page->show();
    QTRY_VERIFY_WITH_TIMEOUT(page->videoPlayer() != nullptr, 30000);
    QVERIFY(page->state().isActive);
    auto* regeneration = page->findChild<PetDetailRegeneration*>();
    QVERIFY(regeneration && regeneration->controller());
    QSignalSpy messages(regeneration, &PetDetailRegeneration::messageShown);

    // Select "feed": the button offers its quota.
    press(page->findChild<QWidget*>(QStringLiteral("pet_detail_action_feed")));
    QTRY_COMPARE_WITH_TIMEOUT(page->state().selectedActionKey, std::optional<QString>(QStringLiteral("feed")), 30000);
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("pet_detail_regenerate_action"));
    QVERIFY(button && button->isVisible() && button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("重做"));
    QCOMPARE(button->accessibleName(), QStringLiteral("重做喂食动作，剩余2次"));

    // Cancelling the confirmation sends nothing.
    press(button);
    QTRY_VERIFY(regeneration->confirmDialog() && regeneration->confirmDialog()->isVisible());
    QCOMPARE(regeneration->confirmDialog()->findChild<QLabel*>(QStringLiteral("pet_detail_regenerate_text"))->text(),
             QStringLiteral("将使用 1 次额度，提交后还剩 1 次。生成期间仍可预览当前动作。"));
    press(regeneration->confirmDialog()->findChild<QWidget*>(QStringLiteral("pet_detail_regenerate_cancel")));
    QTRY_VERIFY(!regeneration->confirmDialog());
    QVERIFY(regeneration->controller()->state().activeActionKeys().isEmpty());

    // Confirmed: the cell gets its badge and the button waits for the take.
    press(button);
    QTRY_VERIFY(regeneration->confirmDialog());
    press(regeneration->confirmDialog()->findChild<QWidget*>(QStringLiteral("pet_detail_regenerate_confirm")));
    const auto badge = [&page] { return page->findChild<QWidget*>(QStringLiteral("pet_detail_regenerating_feed")); };
    QVERIFY(badge());
    QTRY_VERIFY_WITH_TIMEOUT(badge()->isVisible(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("重做中"), 20000);
    QVERIFY(!button->isEnabled());

    // A status poll refused outright stops polling: the page says so, with "重试". The window
    // then loses the focus and stays shown: the retried polling goes on all the same.
    auto* pollError = page->findChild<QWidget*>(QStringLiteral("pet_detail_regeneration_error"));
    QVERIFY(pollError && !pollError->isVisible());
    cloud.setFaults({{"failNext", 1}, {"failStatus", 500}, {"failBody", "json"}, {"failCode", "ORDER_STATUS_BROKEN"},
                     {"pathPrefix", "pet/kh/order/status"}});
    QTRY_VERIFY_WITH_TIMEOUT(pollError->isVisible(), 20000);
    QCOMPARE(pollError->findChild<QLabel*>(QStringLiteral("pet_detail_regeneration_error_text"))->text(),
             QStringLiteral("重做进度暂时无法更新：devcloud injected failure"));
    QCOMPARE(button->text(), QStringLiteral("重做中"));
    page->onApplicationStateChanged(Qt::ApplicationInactive);
    press(pollError->findChild<QWidget*>(QStringLiteral("pet_detail_regeneration_retry")));
    QTRY_VERIFY(!pollError->isVisible());

    // devcloud finishes the take: one snack bar, the badge goes, and the pet on the desktop and
    // its stored copy play the new clip, in a file of its own.
    cloud.advanceClock(11 * 60 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(messages.count() >= 1, 60000);
    QCOMPARE(messages.takeFirst().first().toString(), QStringLiteral("喂食已重做完成"));
    QVERIFY(!badge()->isVisible()); // the grid was built anew by the reload
    const QString newFeed = scope.draftPetProvider().state().generatedAssetPaths.at(QStringLiteral("feed"));
    QVERIFY(newFeed != oldFeed);
    QVERIFY2(QFileInfo(newFeed).size() > 0, qPrintable(newFeed));
    const ActionRegenerationTask done = regeneration->controller()->state().terminalEvents.first();
    QVERIFY2(newFeed.contains(u"/feed-" + done.id + u'-'), qPrintable(newFeed));
    QTRY_COMPARE(awaitBlocking(cloud.prefs().repository().loadPet()).value_or(Pet()).generatedAssetPaths.at(QStringLiteral("feed")),
                 newFeed);
    QCOMPARE(button->text(), QStringLiteral("重做"));
    QCOMPARE(button->accessibleName(), QStringLiteral("重做喂食动作，剩余1次"));
    QTest::qWait(500);
    QCOMPARE(messages.count(), 0);

    // The page gone, its controller goes too.
    const QPointer<ActionRegenerationController> controller = regeneration->controller();
    page.reset();
    QVERIFY(controller.isNull());
}

// The class with Q_OBJECT is declared in a .cpp, so its .moc has to be included after it or the
// link fails.
QTEST_MAIN(TestActionRegeneration)
#include "test_action_regeneration.moc"
