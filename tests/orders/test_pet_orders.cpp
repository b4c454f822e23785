// Orders: the readers of order, progress and payment answers, and the polling stream against a
// real devcloud (back-off, sharing, ending).
#include "base/await_blocking.h"
#include "base/errors.h"
#include "base/sleep_for.h"
#include "core/network/api_exception.h"
#include "data/models/generated_pet_summary.h"
#include "data/models/pet_order.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_creation_service.h"
#include "support/devcloud_fixture.h"
#include "support/test_cloud.h"
#include "support/media_files.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using tamora::test::DevCloud;
using namespace std::chrono_literals;

// Checks that order, progress and payment answers are read into the right values, and that the
// service creates, pays for and watches orders correctly. The reader tests feed literal JSON or
// text straight to the parsing functions, so they need no server. The polling tests build an
// OrderRig, whose delay records each requested wait and then sleeps briefly, so that a back-off of
// many seconds can be compared number by number in little real time. Faults and server restarts
// are triggered from that delay, which places them between two known polls. The last test uses a
// scripted server to return an answer that belongs to a different order.
Q_DECLARE_METATYPE(PetOrderStatus)

namespace {
// Dereferences the parse result unchecked, so the text must be valid JSON; tests of bad answers
// therefore use well-formed JSON with wrong or missing fields.
Json parse(const char* text) {
    return *parseJson(text);
}

// A delay that returns at once and records what it was asked to wait; `onWait` may act (change
// faults, restart the server) before the next poll.
struct RecordingDelay {
    QList<qint64> waits;
    std::function<void(int index)> onWait;
    // The returned function captures this, so the object must stay in place and outlive the
    // service that holds the function. The wait is appended before onWait runs, so index 0 means
    // the first wait, and whatever onWait changes is in force before the sleep ends and the next
    // poll starts.
    PetOrderService::Delay delay() {
        return [this](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits.append(d.count());
            if (onWait) onWait(static_cast<int>(waits.size()) - 1);
            co_await sleepFor(20ms); // short, but no busy loop against the server
        };
    }
};

struct OrderRig {
    DevCloud cloud;
    QTemporaryDir dir;
    RecordingDelay delay;
    // Declared last so that it is destroyed first: the service uses the client of cloud, the path
    // of dir and the function made by delay.
    std::unique_ptr<PetOrderService> service;
    OrderRig(QStringList args = {}) : cloud(std::move(args)) {
        cloud.signIn();
        service = std::make_unique<PetOrderService>(
            cloud.client(), std::make_unique<PetCreationService>(cloud.client(), dir.path(), QStringLiteral("cdn.example.com")),
            delay.delay());
    }
    // Calling this twice with the default argument repeats the same request id, which is how the
    // idempotency check gets its second request.
    PetOrder createOrder(const QString& requestId = QStringLiteral("desktop-1-1")) {
        Pet pet;
        pet.name = QStringLiteral("团子");
        pet.uploadedImagePaths = {tamora::test::writePhoto(dir.path(), QStringLiteral("a.png"))};
        pet.avatarPath = pet.uploadedImagePaths.first();
        return awaitBlocking(service->createOrder(requestId, pet, LevelingState::initial(PetVersion::standard),
                                                  PetStats::defaults()));
    }
    // Watches until the stream ends or `stopAfterWaits` waits were recorded.
    std::shared_ptr<OrderWatch> watchUntil(const QString& orderId, int stopAfterWaits) {
        // The caller has to keep the returned pointer, because a stream stops polling once its
        // last holder lets go.
        auto watch = service->watchOrder(orderId);
        // A timeout of 60 s gives only a warning, so callers must assert the outcome themselves.
        // The stream also runs on after the condition holds, so more waits than stopAfterWaits may
        // be recorded; callers compare just the leading ones.
        if (!QTest::qWaitFor([&] { return watch->isDone() || delay.waits.size() >= stopAfterWaits; }, 60000)) {
            qWarning("stream neither ended nor waited enough");
        }
        return watch;
    }
};
} // namespace

class TestPetOrders final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusReader_data();
    void statusReader();
    void progressReader_data();
    void progressReader();
    void paymentAnswers();
    void artifactsAndFormatErrors();
    void summaryRows();
    void createPayAndIdempotentCreate();
    void pollingBacksOffExactly();
    void pollingSurvivesServerRestart();
    void tokenInvalidEndsStreamAndStreamsAreShared();
    void answerForAnotherOrderIsRefused();
};

void TestPetOrders::statusReader_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<PetOrderStatus>("status");
    QTest::addColumn<bool>("terminal");
    QTest::newRow("created") << "CREATED" << PetOrderStatus::pendingPayment << false;
    // The spaces and lower case show that the text is trimmed and compared without regard to case.
    QTest::newRow("unpaid lower") << " unpaid " << PetOrderStatus::pendingPayment << false;
    QTest::newRow("payment-confirmed") << "payment-confirmed" << PetOrderStatus::paid << false;
    QTest::newRow("queued") << "Queued" << PetOrderStatus::generationQueued << false;
    QTest::newRow("processing") << "PROCESSING" << PetOrderStatus::generating << false;
    QTest::newRow("done any case") << "dOnE" << PetOrderStatus::completed << true;
    QTest::newRow("payment-failed") << "payment-failed" << PetOrderStatus::paymentFailed << true;
    QTest::newRow("failed") << "FAILED" << PetOrderStatus::generationFailed << true;
    QTest::newRow("canceled") << "canceled" << PetOrderStatus::cancelled << true;
    QTest::newRow("closed") << "CLOSED" << PetOrderStatus::cancelled << true;
    // Text that is not recognised and empty text both give unknown, which does not count as
    // terminal.
    QTest::newRow("other") << "REFUNDED" << PetOrderStatus::unknown << false;
    QTest::newRow("empty") << "" << PetOrderStatus::unknown << false;
}

void TestPetOrders::statusReader() {
    QFETCH(QString, text);
    QFETCH(PetOrderStatus, status);
    QFETCH(bool, terminal);
    QCOMPARE(petOrderStatusFromText(text), status);
    QCOMPARE(isTerminal(status), terminal);
}

void TestPetOrders::progressReader_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("stage");
    // A percentage and a fraction are both accepted: 45 here and 0.45 in the next row must each
    // give 0.45.
    QTest::newRow("percent") << R"({"orderId":"o","petId":"p","status":"GENERATING","progress":45})" << 0.45 << "";
    QTest::newRow("fraction") << R"({"orderId":"o","petId":"p","status":"GENERATING","progress":0.45})" << 0.45 << "";
    QTest::newRow("object done") << R"({"orderId":"o","petId":"p","progress":{"stage":"done"}})" << 1.0 << "DONE";
    // Inside an object, progress is completed divided by total, 3 / 4 = 0.75, and the stage is
    // trimmed and put in upper case.
    QTest::newRow("object counts") << R"({"orderId":"o","petId":"p","progress":{"stage":" poll_videos ","completed":3,"total":4}})"
                                   << 0.75 << "POLL_VIDEOS";
    // 9 / 3 would be 3, so the result is capped at 1.0. A progress object without a stage reads as
    // PREPARE, whereas a plain number leaves the stage empty.
    QTest::newRow("object no stage") << R"({"orderId":"o","petId":"p","progress":{"completed":9,"total":3}})" << 1.0 << "PREPARE";
    // Without a total there is nothing to divide by, and the progress stays 0.
    QTest::newRow("object no total") << R"({"orderId":"o","petId":"p","progress":{"completed":2}})" << 0.0 << "PREPARE";
    // With no progress field the status decides: COMPLETED gives 1.0, and GENERATING in the next
    // row gives 0.0 while its top-level stage is still read.
    QTest::newRow("completed without") << R"({"orderId":"o","petId":"p","status":"COMPLETED"})" << 1.0 << "";
    QTest::newRow("generating without") << R"({"orderId":"o","petId":"p","status":"GENERATING","stage":"SUBMIT_VIDEOS"})" << 0.0
                                        << "SUBMIT_VIDEOS";
    // 250 as a percentage would be 2.5 and is capped at 1.0. The row also has both wrappers: the
    // test removes data, and fromPayload finds the nested order itself.
    QTest::newRow("over 100") << R"({"data":{"order":{"orderId":"o","petId":"p","progress":250}}})" << 1.0 << "";
}

void TestPetOrders::progressReader() {
    QFETCH(QString, order);
    QFETCH(double, progress);
    QFETCH(QString, stage);
    const Json answer = *parseJson(order.toStdString());
    const PetOrder o = PetOrder::fromPayload(answer.contains("data") ? answer["data"] : answer);
    // Compared with a tolerance because the value may come from a division, which need not give
    // exactly the same double as the literal.
    QVERIFY(qAbs(o.progress - progress) < 1e-9);
    // An absent stage is turned into an empty string, so the rows write "" for it.
    QCOMPARE(o.stage.value_or(QString()), stage);
}

void TestPetOrders::paymentAnswers() {
    const char* payment = R"({"outTradeNo":"T1","qrCode":"https://pay.example/q","totalFee":2800})";
    // The payment must be found both inside data and at the top level of the answer.
    for (const std::string& text : {std::string(R"({"code":0,"data":{"payment":)") + payment + "}}",
                                    std::string(R"({"code":0,"payment":)") + payment + "}"}) {
        // The payment carries no orderId, so the id passed as the second argument is filled in.
        const auto result = paymentCreationResultFromAnswer(*parseJson(text), QStringLiteral("ord-1"));
        const auto* session = std::get_if<PaymentSession>(&result);
        QVERIFY(session);
        QCOMPARE(session->orderId, QStringLiteral("ord-1"));
        QVERIFY(session->isNetworkQrCode());
        QCOMPARE(session->totalFee, 2800);
        // No provider or channel was sent, and the session then says "unknown" instead of failing.
        QCOMPARE(session->provider, QStringLiteral("unknown"));
    }
    // Covers the alternative spellings: out_trade_no, qrcode_image, total_fee as the string "990",
    // and channel as the provider. The payment's own orderId "x" wins over the "ord-1" passed in.
    const auto dataUrl = paymentCreationResultFromAnswer(
        parse(R"({"payment":{"orderId":"x","out_trade_no":"T","qrcode_image":"data:image/png;base64,AAA","channel":"alipay","total_fee":"990"}})"),
        QStringLiteral("ord-1"));
    const auto& s = std::get<PaymentSession>(dataUrl);
    QCOMPARE(s.orderId, QStringLiteral("x"));
    QCOMPARE(s.qrCodeFormat, QStringLiteral("data-url"));
    QCOMPARE(s.provider, QStringLiteral("alipay"));
    QCOMPARE(s.totalFee, 990);

    // With an order and no payment in the answer, the result holds the other alternative, a
    // PetOrder.
    const auto order = paymentCreationResultFromAnswer(
        parse(R"({"data":{"order":{"orderId":"ord-1","petId":"p","status":"PAID"}}})"), QStringLiteral("ord-1"));
    QCOMPARE(std::get<PetOrder>(order).status, PetOrderStatus::paid);

    // Gives an empty string when nothing is thrown, so an answer that is wrongly accepted fails
    // the comparison with the expected message.
    auto formatMessage = [](const char* text) {
        try {
            paymentCreationResultFromAnswer(*parseJson(text), QStringLiteral("o"));
        } catch (const FormatException& e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(formatMessage(R"({"data":{}})"), QStringLiteral("支付响应缺少 payment 或 order"));
    QCOMPARE(formatMessage(R"({"payment":{"qrCode":"x"}})"), QStringLiteral("支付响应缺少商户单号或二维码"));
}

void TestPetOrders::artifactsAndFormatErrors() {
    // The failure code comes from the failure object but its message from failureReason beside it,
    // the pet sits next to the order instead of in it, and paymentRequired is the string "0",
    // which must read as false.
    const PetOrder o = PetOrder::fromPayload(parse(R"({
        "order":{"orderId":"o1","petId":"p1","status":"completed","paymentRequired":"0",
                 "failure":{"code":"X"},"failureReason":"坏了",
                 "artifacts":[{"actionKey":"idle","url":"https://h/files/abc?sig=1","contentType":"video/mp4","size":"12"},
                              {"key":"sleep","url":"https://h/files/sleep.mp4"},
                              {"type":"feed","downloadUrl":"https://h/f/feed","size":"x"},
                              7]},
        "pet":{"name":"团子"}})"));
    QCOMPARE(o.paymentRequired, false);
    QCOMPARE(o.failureCode, std::optional<QString>(QStringLiteral("X")));
    QCOMPARE(o.failureMessage, std::optional<QString>(QStringLiteral("坏了")));
    // Four entries were sent; the bare 7 is not an object and is skipped without an error.
    QCOMPARE(o.artifacts.size(), 3);
    // The address ends in "abc" with no extension, so the name is built from the action key and
    // the content type video/mp4.
    QCOMPARE(o.artifacts[0].fileName, QStringLiteral("idle.mp4"));
    QCOMPARE(o.artifacts[0].size, std::optional<qint64>(12));
    QCOMPARE(o.artifacts[1].fileName, QStringLiteral("sleep.mp4"));
    // Neither a content type nor an extension in the address is given, so the name falls back to
    // .bin.
    QCOMPARE(o.artifacts[2].fileName, QStringLiteral("feed.bin"));
    // A size that is not a number leaves the field empty and does not reject the artifact.
    QCOMPARE(o.artifacts[2].size, std::nullopt);
    QCOMPARE(o.pet.value("name", ""), std::string("团子"));
    // paymentRequired absent: true exactly while payment is pending.
    QVERIFY(PetOrder::fromPayload(parse(R"({"orderId":"o","petId":"p","status":"UNPAID"})")).needsPayment());

    auto formatMessage = [](const char* text) {
        try {
            PetOrder::fromPayload(*parseJson(text));
        } catch (const FormatException& e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(formatMessage(R"({"order":{"orderId":"o"}})"), QStringLiteral("订单响应缺少 orderId 或 petId"));
    QCOMPARE(formatMessage(R"({"orderId":"o","petId":"p","artifacts":[{"actionKey":"idle"}]})"),
             QStringLiteral("生成产物缺少下载地址"));
    // The entry stands under assets, so this error also proves that assets is read as a list of
    // artifacts.
    QCOMPARE(formatMessage(R"({"orderId":"o","petId":"p","assets":[{"url":"https://h/x.mp4"}]})"),
             QStringLiteral("生成产物缺少 actionKey"));
}

void TestPetOrders::summaryRows() {
    // Leans on the fallbacks: id for the order, _id for the pet, species for the category,
    // createdAt for acquiredAt and avatarPath for the preview. The missing status becomes
    // completed and the missing name a placeholder.
    const auto s = GeneratedPetSummary::fromJson(parse(R"({"id":"o9","pet":{"_id":"p9","species":"dog","avatarPath":"a.png"},
                                                           "createdAt":5,"current":true})"));
    QCOMPARE(s.orderId, QStringLiteral("o9"));
    QCOMPARE(s.petId, QStringLiteral("p9"));
    QCOMPARE(s.status, PetOrderStatus::completed);
    QCOMPARE(s.acquiredAt, 5);
    QCOMPARE(s.pet.name, QStringLiteral("未命名宠物"));
    QCOMPARE(s.pet.category, PetCategory::dog);
    QCOMPARE(s.previewUrl, std::optional<QString>(QStringLiteral("a.png")));
    QVERIFY(s.isCurrent);
    QVERIFY_THROWS_EXCEPTION(FormatException, GeneratedPetSummary::fromJson(parse(R"({"orderId":"o"})")));
}

void TestPetOrders::createPayAndIdempotentCreate() {
    OrderRig rig;
    const PetOrder order = rig.createOrder();
    QCOMPARE(order.status, PetOrderStatus::pendingPayment);
    QVERIFY(order.needsPayment());
    // The same request id answers the order made the first time.
    QCOMPARE(rig.createOrder().orderId, order.orderId);
    // A new request id must make a new order. It is never paid, which matters for the list checked
    // at the end.
    QVERIFY(rig.createOrder(QStringLiteral("desktop-2-2")).orderId != order.orderId);

    const auto payment = awaitBlocking(rig.service->createPayment(order.orderId));
    const auto& session = std::get<PaymentSession>(payment);
    QCOMPARE(session.orderId, order.orderId);
    QCOMPARE(session.totalFee, 2800);
    QVERIFY(!session.isNetworkQrCode());

    QVERIFY(rig.cloud.pay(order.orderId));
    // The limit is out of reach in practice, at 20 ms or more per wait, so that the end of the
    // stream is what stops the watching.
    const auto watch = rig.watchUntil(order.orderId, 1000);
    QVERIFY(watch->isDone());
    QVERIFY(!watch->failure());
    QCOMPARE(watch->latest()->status, PetOrderStatus::completed);
    QCOMPARE(watch->latest()->artifacts.size(), 17); // a standard pet: six actions and the eleven unlock ones
    // Every wait while generating was the plain poll interval.
    for (qint64 w : rig.delay.waits) QCOMPARE(w, 3000);

    const auto list = awaitBlocking(rig.service->listGeneratedPets());
    // Two orders exist by now, but only the paid and completed one is listed.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().orderId, order.orderId);
}

void TestPetOrders::pollingBacksOffExactly() {
    OrderRig rig;
    const PetOrder order = rig.createOrder();
    // The path prefix confines the fault to status polls, and failNext is how many of them fail
    // before answers are normal again.
    const Json html500 = {{"failNext", 5}, {"failStatus", 500}, {"failBody", "html"}, {"pathPrefix", "pet/kh/order/status"}};
    const Json json429 = {{"failNext", 3}, {"failStatus", 429}, {"failBody", "json"}, {"pathPrefix", "pet/kh/order/status"}};
    const Json statusFailed = {{"failNext", 2}, {"failStatus", 200}, {"failBody", "json"}, {"failCode", "ORDER_STATUS_FAILED"},
                               {"pathPrefix", "pet/kh/order/status"}};
    // Set after the order is created and before watching starts, so the very first poll is the
    // first to fail. The order stays unpaid, so it does not complete during the test.
    rig.cloud.setFaults(html500);
    // After the five network failures and one success, 429s; after that success, status failures.
    rig.delay.onWait = [&](int index) {
        // Waits 0 to 4 follow the five failures and wait 5 follows a success, so the faults set
        // here hit the next three polls, giving waits 6 to 8. Wait 9 follows a success again, and
        // the two status failures give waits 10 and 11; wait 12 makes thirteen.
        if (index == 5) rig.cloud.setFaults(json429);
        if (index == 9) rig.cloud.setFaults(statusFailed);
    };
    auto watch = rig.watchUntil(order.orderId, 13);
    // The fifth wait would double to 48000 and is held at 30000. Each success resets the back-off,
    // so the later failures start at 3000 again.
    const QList<qint64> expected = {3000, 6000, 12000, 24000, 30000, // network: doubling, capped
                                    3000,                            // success: the poll interval
                                    3000, 3000, 3000,                // 429: never lengthened
                                    3000,                            // success
                                    3000, 6000,                      // ORDER_STATUS_FAILED doubles from 3 s again
                                    3000};
    QCOMPARE(rig.delay.waits.mid(0, expected.size()), expected);
    // None of these failures may end the stream; they only change how long it waits.
    QVERIFY(!watch->failure());
}

void TestPetOrders::pollingSurvivesServerRestart() {
    OrderRig rig;
    const PetOrder order = rig.createOrder();
    rig.delay.onWait = [&](int index) {
        if (index == 0) rig.cloud.stop();  // the server goes away mid-generation
        if (index == 2) rig.cloud.start(); // and comes back
    };
    auto watch = rig.watchUntil(order.orderId, 5);
    QVERIFY(!watch->failure());
    // Wait 0 follows a good poll and the server stops during it. Two failed polls give 3000 and
    // 6000, the server returns during the second of these, and the 3000 after it shows that the
    // next poll succeeded, since another failure would have given 12000.
    QCOMPARE(rig.delay.waits.mid(0, 4), (QList<qint64>{3000, 3000, 6000, 3000}));
    QTRY_VERIFY(watch->latest().has_value());
    QCOMPARE(watch->latest()->orderId, order.orderId);
}

void TestPetOrders::tokenInvalidEndsStreamAndStreamsAreShared() {
    OrderRig rig;
    const PetOrder order = rig.createOrder();
    {
        auto a = rig.service->watchOrder(order.orderId);
        auto b = rig.service->watchOrder(order.orderId);
        // A second watch on the same order must be the same object, so both holders share one
        // series of polls.
        QCOMPARE(a.get(), b.get());
        QTRY_VERIFY(rig.delay.waits.size() >= 2);
    }
    // The last holder let go: the stream stops polling.
    QVERIFY(!rig.service->findWatch(order.orderId));
    const auto waitsAfterRelease = rig.delay.waits.size();
    QTest::qWait(300);
    // Allows one more wait for a poll that was already under way at the release. A stream still
    // running could add far more in 300 ms, as each delay is about 20 ms.
    QVERIFY(rig.delay.waits.size() <= waitsAfterRelease + 1);

    // Nothing is polling at this point, so the single fault is certain to meet the first poll of
    // the new watch. The HTTP status is 200, so the failure has to be recognised from the code in
    // the body.
    rig.cloud.setFaults({{"failNext", 1}, {"failStatus", 200}, {"failBody", "json"}, {"failCode", "30203"},
                         {"pathPrefix", "pet/kh/order/status"}});
    auto watch = rig.service->watchOrder(order.orderId);
    // One such answer is enough to end the stream, unlike the failures that are retried with
    // back-off.
    QTRY_VERIFY_WITH_TIMEOUT(watch->isDone(), 20000);
    QVERIFY(watch->failure());
    try {
        std::rethrow_exception(watch->failure());
    } catch (const ApiException& e) {
        QVERIFY(e.isTokenInvalid());
    }
}

void TestPetOrders::answerForAnotherOrderIsRefused() {
    // devcloud never mixes orders up; a scripted server stands in for one that does.
    tamora::test::TestCloud cloud;
    // Puts a token straight into the store, in place of the sign-in that OrderRig does.
    awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok")));
    // The answer is well formed and has both ids, so what must raise the error is the mismatch
    // between "other" and the requested "mine".
    cloud.http.respond(tamora::test::TestCloud::path("pet/kh/order/status"),
                       tamora::test::HttpFixture::json(R"({"code":0,"data":{"order":{"orderId":"other","petId":"p","status":"COMPLETED"}}})"));
    QTemporaryDir dir;
    PetOrderService service(cloud.client(), std::make_unique<PetCreationService>(cloud.client(), dir.path(), QStringLiteral("cdn.example.com")));
    try {
        awaitBlocking(service.getOrder(QStringLiteral("mine")));
        QFAIL("another order's answer was accepted");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), QStringLiteral("订单状态响应与所查询的订单不一致"));
    }
}

// Runs the tests with a core application and no GUI; its event loop drives the timers and network
// calls they wait for.
QTEST_GUILESS_MAIN(TestPetOrders)
#include "test_pet_orders.moc"
