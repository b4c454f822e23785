// The cloud client against a real HTTP server on 127.0.0.1: wire format, failures, token renewal
// and sign-out on expired logins, plus the token store's keychain handling.
#include "core/config/deployment_settings.h"
#include "core/network/api_exception.h"
#include "core/network/auth_token_store.h"
#include "core/network/uni_cloud_client.h"
#include "base/await_blocking.h"
#include "support/log_capture.h"
#include "support/test_cloud.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tamora;
using namespace std::chrono_literals;
using tamora::test::HttpFixture;
using tamora::test::LogCapture;
using tamora::test::TestCloud;

// Client cases each build their own TestCloud, script the fixture's answer for one path or as the
// default, and only then make a blocking call through the client. They check the result from three
// sides: the Json or ApiException that came back, the requests the server recorded, and the token
// left in the store and its fake keychain. The table-driven cases run once per row filled in by
// their _data slot. The last three cases need no server and work directly on exceptions, the token
// store and the settings.
Q_DECLARE_METATYPE(RequestAuthPolicy)

namespace {
// Stored as the login and later searched for in the log, so the value is distinctive enough that
// no ordinary log line contains it.
const QString kToken = QStringLiteral("tok-secret-123");

// Runs a call and returns the ApiException it failed with (or fails the test).
std::optional<ApiException> failureOf(UniCloudClient& client, const QString& path, CloudCallOptions options = {}) {
    try {
        awaitBlocking(client.call(path, std::move(options)));
    } catch (const ApiException& e) {
        // Copies the error out as a plain ApiException, so a derived type is lost here. A test
        // that cares about the type has to catch it itself, as requiredWithoutTokenSendsNothing
        // does.
        return e;
    }
    // The call succeeded. Callers wrap the result in QVERIFY before they dereference it, which
    // turns the empty optional into a test failure.
    return std::nullopt;
}

// Saves through the client's own token store and waits for it, so the next call already sees the
// token.
void storeToken(TestCloud& cloud, const QString& token) {
    awaitBlocking(cloud.client().tokenStore().save(token));
}
} // namespace

// Qt Test runs the private slots in declaration order and pairs x with x_data by name, so renaming
// one of a pair means renaming the other.
class TestUniCloudClient final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendsHeadersBodyAndPath();
    void successCodes_data();
    void successCodes();
    void failureTable_data();
    void failureTable();
    void requiredWithoutTokenSendsNothing();
    void tokenRenewal();
    void timeoutAndUnreachable();
    void answersPastTheLimitAreGivenUp_data();
    void answersPastTheLimitAreGivenUp();
    void apiExceptionProperties();
    void tokenStoreKeychainAndMigration();
    void deploymentSettings();
};

// The recorded requests are read by position (0, 1, 2 in call order), so a call added in between
// shifts the indexes after it. The log capture starts before the first call and therefore covers
// all three.
void TestUniCloudClient::sendsHeadersBodyAndPath() {
    TestCloud cloud;
    LogCapture log;
    storeToken(cloud, kToken);
    const Json answer = awaitBlocking(
        cloud.client().call(QStringLiteral("/user/pub/x"), {.data = Json{{"name", "小白"}, {"n", 1.5}}}));
    // The fallback of -1 makes an answer without a code fail here instead of passing as 0.
    QCOMPARE(answer.value("code", -1), 0);
    QCOMPARE(cloud.http.requests().size(), 1);
    const HttpFixture::Request& r = cloud.http.requests().at(0);
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, TestCloud::path("user/pub/x")); // one leading slash dropped
    QCOMPARE(QString::fromUtf8(r.body), QStringLiteral("{\"name\":\"小白\",\"n\":1.5}"));
    QCOMPARE(r.header("content-type"), QByteArray("application/json;charset=utf-8"));
    QCOMPARE(r.header("vk-appid"), QByteArray("test-app"));
    QCOMPARE(r.header("vk-platform"), QByteArray("app-plus"));
    QCOMPARE(r.header("vk-locale"), QByteArray("zh-Hans"));
    QCOMPARE(r.header("uni-id-token"), kToken.toUtf8());
    // The HTTP stack adds headers of its own, so only the client's are picked out. Comparing them
    // as a list also catches a duplicate, a change of order or an unexpected vk- header.
    QList<QByteArray> ours;
    for (const auto& h : r.headers) {
        if (h.first == "content-type" || h.first.startsWith("vk-") || h.first == "uni-id-token") ours << h.first;
    }
    QCOMPARE(ours, (QList<QByteArray>{"content-type", "vk-appid", "vk-platform", "vk-locale", "uni-id-token"}));

    // No data: "{}"; two leading slashes keep one; policy none sends no token.
    awaitBlocking(cloud.client().call(QStringLiteral("//user/pub/y"), {.authPolicy = RequestAuthPolicy::none}));
    QCOMPARE(cloud.http.requests().at(1).path, QByteArray("/http/router//user/pub/y"));
    QCOMPARE(cloud.http.requests().at(1).body, QByteArray("{}"));
    QVERIFY(!cloud.http.requests().at(1).hasHeader("uni-id-token"));

    // Optional without a token goes out without the header.
    awaitBlocking(cloud.client().tokenStore().clear());
    awaitBlocking(cloud.client().call(QStringLiteral("user/pub/z")));
    QVERIFY(!cloud.http.requests().at(2).hasHeader("uni-id-token"));

    QVERIFY(!log.linesStartingWith(QStringLiteral("[UniCloudClient] POST http://127.0.0.1:")).isEmpty());
    QVERIFY(log.lines().contains(QStringLiteral("[UniCloudClient] code=0 /user/pub/x")));
    // Runs after the last call so that the lines of all three are searched. The two checks above
    // prove that something was captured, so this loop cannot pass on an empty log.
    for (const QString& line : log.lines()) QVERIFY2(!line.contains(kToken), qPrintable(line));
}

// Different spellings of success: zero as text, no code at all, zero as a float, and a null code.
// None of them may be taken for a failure.
void TestUniCloudClient::successCodes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("text zero") << QByteArray(R"({"code":"0","data":{"a":1}})");
    QTest::newRow("no code") << QByteArray(R"({"data":{"a":1}})");
    QTest::newRow("float zero") << QByteArray(R"({"code":0.0,"data":{"a":1}})");
    QTest::newRow("null code, padded text") << QByteArray(R"({"code":null,"msg":" 0 ","data":{"a":1}})");
}

// The scripted answer is the default, so it is served whatever the path. Reading data.a with at()
// throws if the client did not hand the body's data through.
void TestUniCloudClient::successCodes() {
    QFETCH(QByteArray, body);
    TestCloud cloud;
    cloud.http.setDefault(HttpFixture::json(body));
    const Json answer = awaitBlocking(cloud.client().call(QStringLiteral("pet/pub/plaza/list")));
    QCOMPARE(answer.at("data").at("a").get<int>(), 1);
}

// On 2xx, a body that is not a JSON object is a network-type failure without a status, while an
// object with a failing code keeps that code and the status. On other statuses an unusable body
// becomes "HTTP n". A 403 whose body is valid JSON, null included, counts as a lost login; a 403
// with HTML does not.
void TestUniCloudClient::failureTable_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RequestAuthPolicy>("policy");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message"); // a trailing "…" compares the prefix only
    QTest::addColumn<int>("httpStatus");  // -1: none
    QTest::addColumn<bool>("isNetwork");
    QTest::addColumn<bool>("signsOut"); // token cleared and auth-failure handler called

    const auto opt = RequestAuthPolicy::optional;
    const auto req = RequestAuthPolicy::required;
    const auto none = RequestAuthPolicy::none;
    QTest::newRow("2xx html") << 200 << QByteArray("<html>oops</html>") << opt << "-10000" << "响应解析失败: …" << -1 << true << false;
    // Apart from the bytes FF FE, which never occur in UTF-8, this is a well-formed answer with
    // code 0, so the encoding alone has to make it fail.
    QTest::newRow("2xx invalid utf-8") << 200 << QByteArray("{\"code\":0,\"msg\":\"\xff\xfe\"}") << opt << "-10000" << "响应解析失败: …" << -1 << true << false;
    QTest::newRow("2xx empty body") << 200 << QByteArray() << opt << "-10000" << "响应解析失败: …" << -1 << true << false;
    QTest::newRow("2xx array") << 200 << QByteArray("[]") << opt << "-10000" << "响应解析失败: JSON 顶层不是对象" << -1 << true << false;
    QTest::newRow("2xx null") << 200 << QByteArray("null") << opt << "-10000" << "响应解析失败: JSON 顶层不是对象" << -1 << true << false;
    QTest::newRow("2xx failing code") << 200 << QByteArray(R"({"code":10001})") << req << "10001" << "请求失败" << 200 << false << false;
    // The padding around the code is dropped, and 201 is treated like 200 but reported as itself.
    QTest::newRow("2xx text code") << 201 << QByteArray(R"({"code":" ORDER_EXPIRED ","msg":"订单已过期","errCode":"E9"})") << req << "ORDER_EXPIRED" << "订单已过期" << 201 << false << false;
    QTest::newRow("2xx token invalid") << 200 << QByteArray(R"({"code":30203,"msg":"登录过期"})") << req << "30203" << "登录过期" << 200 << false << true;
    // The float 30204.0 must be recognised as the whole number 30204, and a call with the optional
    // policy signs out just as a required one does.
    QTest::newRow("2xx token invalid float, optional") << 200 << QByteArray(R"({"code":30204.0})") << opt << "30204" << "请求失败" << 200 << false << true;
    // Same answer as two rows above, but a call with policy none carries no token, so its failure
    // leaves the stored login alone.
    QTest::newRow("2xx token invalid, policy none") << 200 << QByteArray(R"({"code":30203,"msg":"登录过期"})") << none << "30203" << "登录过期" << 200 << false << false;
    QTest::newRow("500 html") << 500 << QByteArray("<html>500</html>") << req << "-10000" << "HTTP 500" << 500 << true << false;
    QTest::newRow("403 html") << 403 << QByteArray("<html>denied</html>") << req << "-10000" << "HTTP 403" << 403 << true << false;
    QTest::newRow("403 null") << 403 << QByteArray("null") << req << "403" << "登录已失效，请重新登录" << 403 << false << true;
    // The body claims success, yet the 403 status wins and becomes the code.
    QTest::newRow("403 code 0") << 403 << QByteArray(R"({"code":0})") << opt << "403" << "登录已失效，请重新登录" << 403 << false << true;
    QTest::newRow("403 msg kept") << 403 << QByteArray(R"({"msg":"无权访问"})") << req << "403" << "无权访问" << 403 << false << true;
    QTest::newRow("403, policy none") << 403 << QByteArray(R"({"code":0})") << none << "403" << "登录已失效，请重新登录" << 403 << false << false;
    QTest::newRow("500 failing code") << 500 << QByteArray(R"({"code":"E1","msg":"服务器错误","errCode":7})") << req << "E1" << "服务器错误" << 500 << false << false;
    // The body's msg is not used when it comes without a code; only a 403 keeps it, as the "403
    // msg kept" row shows.
    QTest::newRow("502 json without code") << 502 << QByteArray(R"({"msg":"bad gateway"})") << req << "-10000" << "HTTP 502" << 502 << true << false;
    QTest::newRow("404 array") << 404 << QByteArray("[1]") << req << "-10000" << "HTTP 404" << 404 << true << false;
    QTest::newRow("302 redirect is not followed") << 302 << QByteArray("") << req << "-10000" << "HTTP 302" << 302 << true << false;
}

// A token is stored for every row, policy none included, so that "not signed out" means a token
// survived and not that there was none to lose.
void TestUniCloudClient::failureTable() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(RequestAuthPolicy, policy);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, httpStatus);
    QFETCH(bool, isNetwork);
    QFETCH(bool, signsOut);

    TestCloud cloud;
    storeToken(cloud, kToken);
    HttpFixture::Response response = HttpFixture::json(body, status);
    // If the client followed this redirect it would leave the fixture, and the call could not end
    // as "HTTP 302" with status 302.
    if (status == 302) response.headers.append(HttpFixture::Header("Location", "http://127.0.0.1:1/elsewhere"));
    cloud.http.setDefault(response);
    QList<QString> failures;
    bool tokenGoneInHandler = false;
    // Must be set before the call. It records whether the token was already gone when the handler
    // ran, because a handler that reacts by reading the login must not find the old one.
    cloud.client().setOnAuthFailure([&](const ApiException& e) {
        failures << e.message();
        tokenGoneInHandler = !cloud.client().tokenStore().cached().has_value();
    });

    const auto error = failureOf(cloud.client(), QStringLiteral("pet/kh/pet/list"), {.authPolicy = policy});
    QVERIFY(error);
    // Codes may be numbers or text; turning them into text lets one column hold both, such as
    // -10000 and ORDER_EXPIRED.
    QCOMPARE(jsonToText(error->code()), code);
    if (message.endsWith(u'…')) {
        QVERIFY2(error->message().startsWith(message.chopped(1)), qPrintable(error->message()));
        // The prefix is 8 characters and the expected text 9 with its "…", so the message needs at
        // least 10: some parser detail has to follow the prefix.
        QVERIFY(error->message().size() > message.size());
    } else {
        QCOMPARE(error->message(), message);
    }
    QCOMPARE(error->httpStatus().value_or(-1), httpStatus);
    QCOMPARE(error->isNetwork(), isNetwork);
    // Exactly one call of the handler per failure, not merely at least one.
    QCOMPARE(failures.size(), signsOut ? 1 : 0);
    if (signsOut) {
        QVERIFY(tokenGoneInHandler);
        QCOMPARE(failures.at(0), error->message());
    }
    // The store and the keychain are checked separately: a sign-out that cleared only the store's
    // cached copy would bring the login back at the next start.
    QCOMPARE(awaitBlocking(cloud.client().tokenStore().read()).has_value(), !signsOut);
    QCOMPARE(cloud.secrets().secrets.contains(QStringLiteral("login_token")), !signsOut);
    // Only the "500 html" row matches; it pins the printed form of an error without detail.
    if (status == 500 && isNetwork) {
        QCOMPARE(error->toString(), QStringLiteral("ApiException(-10000, HTTP 500, http=500)"));
    }
    if (code == QStringLiteral("E1")) {
        // errCode arrives as the detail and stays a number; it is not turned into text.
        QCOMPARE(error->detail(), Json(7));
        QCOMPARE(error->toString(), QStringLiteral("ApiException(E1, 服务器错误, detail=7, http=500)"));
    }
}

// The refusal happens locally: the caller learns of it from the exception alone, the sign-out
// handler stays silent and the server sees no request.
void TestUniCloudClient::requiredWithoutTokenSendsNothing() {
    TestCloud cloud;
    storeToken(cloud, QString()); // an empty token counts as none
    int handlerCalls = 0;
    cloud.client().setOnAuthFailure([&](const ApiException&) { ++handlerCalls; });
    bool caughtSubclass = false;
    try {
        awaitBlocking(cloud.client().call(QStringLiteral("pet/kh/order/create"), {.authPolicy = RequestAuthPolicy::required}));
    } catch (const AuthRequiredException& e) {
        caughtSubclass = true;
        QCOMPARE(jsonToText(e.code()), QStringLiteral("AUTH_REQUIRED_LOCAL"));
        QCOMPARE(e.message(), QStringLiteral("请先登录后继续"));
        QVERIFY(!e.isNetwork());
        QVERIFY(!e.httpStatus());
    }
    QVERIFY(caughtSubclass);
    QCOMPARE(handlerCalls, 0);
    QVERIFY(cloud.http.requests().isEmpty());
}

// The steps share one store and build on each other: the token goes from old to new-1, then new-2,
// and stays there. Reordering them breaks the expected values.
void TestUniCloudClient::tokenRenewal() {
    TestCloud cloud;
    storeToken(cloud, QStringLiteral("old"));
    // The renewed token is saved even when the same answer then fails on its code.
    cloud.http.respond(TestCloud::path("a"), HttpFixture::json(R"({"code":500,"vk_uni_token":{"token":"new-1"}})"));
    QVERIFY(failureOf(cloud.client(), QStringLiteral("a")));
    QCOMPARE(awaitBlocking(cloud.client().tokenStore().read()), std::optional<QString>(QStringLiteral("new-1")));
    QCOMPARE(cloud.secrets().secrets.value(QStringLiteral("login_token")), QStringLiteral("new-1"));

    // Top-level "token" when "vk_uni_token" has none; the next call sends it.
    cloud.http.respond(TestCloud::path("b"), HttpFixture::json(R"({"code":0,"vk_uni_token":{"token":""},"token":"new-2"})"));
    awaitBlocking(cloud.client().call(QStringLiteral("b"), {.authPolicy = RequestAuthPolicy::required}));
    // Call b itself still went out with new-1, so it takes one more request to show that new-2 is
    // in use.
    awaitBlocking(cloud.client().call(QStringLiteral("c")));
    QCOMPARE(cloud.http.requests().last().header("uni-id-token"), QByteArray("new-2"));

    // Policy none never renews.
    cloud.http.respond(TestCloud::path("d"), HttpFixture::json(R"({"code":0,"token":"new-3"})"));
    awaitBlocking(cloud.client().call(QStringLiteral("d"), {.authPolicy = RequestAuthPolicy::none}));
    QCOMPARE(awaitBlocking(cloud.client().tokenStore().read()), std::optional<QString>(QStringLiteral("new-2")));
}

// The client waits 150 ms. One path never answers and the other answers after 1000 ms; both must
// give the same timeout error, with no HTTP status in its text.
void TestUniCloudClient::timeoutAndUnreachable() {
    TestCloud cloud(150ms);
    HttpFixture::Response silent;
    silent.neverAnswer = true;
    cloud.http.respond(TestCloud::path("slow"), silent);
    HttpFixture::Response late = HttpFixture::json(R"({"code":0})");
    late.delayMs = 1000;
    cloud.http.respond(TestCloud::path("late"), late);
    for (const char* action : {"slow", "late"}) {
        const auto error = failureOf(cloud.client(), QString::fromLatin1(action));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("请求超时"));
        QVERIFY(error->isNetwork());
        QCOMPARE(error->toString(), QStringLiteral("ApiException(-10000, 请求超时)"));
    }

    // A port nobody listens on.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the probe is closed, connecting to that number
    // is refused, unless another program takes it in the meantime.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    test::TempPrefs prefs;
    // The 2 s limit leaves ample time for the refusal to arrive, so the error is the connection
    // failure and not a timeout.
    UniCloudClient refused({QStringLiteral("http://127.0.0.1:%1/http/router").arg(closedPort), QStringLiteral("x"), 2s},
                           prefs.store(), std::make_unique<test::FakeSecretStore>());
    const auto error = failureOf(refused, QStringLiteral("user/pub/login"), {.authPolicy = RequestAuthPolicy::none});
    QVERIFY(error);
    QVERIFY2(error->message().startsWith(QStringLiteral("网络异常: ")), qPrintable(error->message()));
    // "网络异常: " is 6 characters long, so this demands a reason after it.
    QVERIFY(error->message().size() > 6);
    QCOMPARE(error->code(), Json(-10000));
    QVERIFY(error->isNetwork());
}

void TestUniCloudClient::answersPastTheLimitAreGivenUp_data() {
    QTest::addColumn<qint64>("length"); // negative: endless
    QTest::addColumn<bool>("chunked");
    QTest::newRow("400 MB declared") << (400LL << 20) << false;
    // Qt Test requires the exact column type, so a bare -1, which is an int, would not fit the
    // qint64 column.
    QTest::newRow("endless, chunked") << qint64(-1) << true;
    QTest::newRow("endless, no length") << qint64(-1) << false;
}

// An answer longer than any the app asks for is given up as it arrives: a clear error, and the
// client takes no more than its limit (plus what was in flight) from the server.
void TestUniCloudClient::answersPastTheLimitAreGivenUp() {
    QFETCH(qint64, length);
    QFETCH(bool, chunked);
    TestCloud cloud;
    HttpFixture::Response huge;
    huge.stream = HttpFixture::Response::Stream{.length = length, .chunked = chunked};
    cloud.http.respond(TestCloud::path("pet/pub/plaza/list"), huge);
    const auto error = failureOf(cloud.client(), QStringLiteral("pet/pub/plaza/list"));
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("网络异常: 服务器返回的内容过大（超过 4 MB），已停止接收"));
    QCOMPARE(error->code(), Json(-10000));
    QVERIFY(error->isNetwork());
    const qint64 limit = cloud.client().config().maxAnswerBytes;
    // Pinned because the message above names 4 MB; changing the limit means changing both.
    QCOMPARE(limit, 4LL << 20);
    // Counted at the server. The 8 MB allowance covers data already in socket buffers: up to 12 MB
    // passes, far below the 400 MB declared, so a client that kept reading would be noticed.
    QVERIFY2(cloud.http.streamedBytes() < limit + (8LL << 20), qPrintable(QString::number(cloud.http.streamedBytes())));

    // The rest does not depend on the row, so it runs once, in the only row with a declared
    // length.
    if (length < 0) return;
    // An answer just under the limit is read whole.
    const std::string padding((3LL << 20), 'a');
    cloud.http.respond(TestCloud::path("pet/pub/big"), HttpFixture::json(QByteArray::fromStdString(
                                                           Json{{"code", 0}, {"data", {{"pad", padding}}}}.dump())));
    const Json answer = awaitBlocking(cloud.client().call(QStringLiteral("pet/pub/big")));
    QCOMPARE(answer.at("data").at("pad").get_ref<const std::string&>().size(), padding.size());
}

// Numbers are compared by value and symbolic codes letter by letter: the text " 30202 " equals
// 30202, but a leading space in the code asked for stops ORDER_NOT_PAYABLE from matching.
void TestUniCloudClient::apiExceptionProperties() {
    const ApiException textCode(Json(" 30202 "), QStringLiteral("m"));
    QCOMPARE(textCode.numericCode(), std::optional<qint64>(30202));
    QVERIFY(textCode.isTokenInvalid());
    QVERIFY(textCode.hasCode(30202));
    QVERIFY(textCode.hasCode(QStringLiteral("30202")));

    const ApiException symbolic(Json("ORDER_NOT_PAYABLE"), QStringLiteral("m"), Json("uni-id-user-not-exist"));
    QVERIFY(!symbolic.numericCode());
    QVERIFY(symbolic.hasCode("ORDER_NOT_PAYABLE"));
    QVERIFY(!symbolic.hasCode(" ORDER_NOT_PAYABLE"));
    QVERIFY(symbolic.hasDetailCode(QStringLiteral("uni-id-user-not-exist")));
    QVERIFY(!symbolic.hasDetailCode(QStringLiteral(" uni-id-user-not-exist")));

    const ApiException numericDetail(Json(403.0), QStringLiteral("m"), Json(10002.7));
    QVERIFY(numericDetail.isPermissionDenied());
    // A detail of 10002.7 is cut to 10002, and the padded text is read as the same number. The
    // code itself is stricter: 1.5, just below, has no numeric value at all.
    QVERIFY(numericDetail.hasDetailCode(QStringLiteral(" 10002 ")));
    QVERIFY(!ApiException(Json(1.5), QStringLiteral("m")).numericCode());
    // Without a detail nothing matches, not even the exception's own code.
    QVERIFY(!ApiException(Json(1), QStringLiteral("m")).hasDetailCode(QStringLiteral("1")));
}

void TestUniCloudClient::tokenStoreKeychainAndMigration() {
    const QString legacyKey = QStringLiteral("auth_uni_id_token");
    {
        // A clear-text token from an older version moves into the keychain.
        test::TempPrefs prefs;
        test::FakeSecretStore secrets;
        prefs.store().set(legacyKey, QStringLiteral("legacy-tok"));
        AuthTokenStore store(prefs.store(), secrets);
        QCOMPARE(awaitBlocking(store.read()), std::optional<QString>(QStringLiteral("legacy-tok")));
        QCOMPARE(secrets.secrets.value(QStringLiteral("login_token")), QStringLiteral("legacy-tok"));
        // Reopened so that the check sees what reached the disk. The raw file is searched as well,
        // in case the value was left under another key.
        prefs.reopen();
        QVERIFY(!prefs.store().get(legacyKey));
        QVERIFY(!prefs.readFile().contains("legacy-tok"));
    }
    {
        // No keychain: memory only, one debug line, nothing on disk, nothing logged of the token.
        LogCapture log;
        test::TempPrefs prefs;
        test::FakeSecretStore secrets;
        secrets.available = false;
        prefs.store().set(legacyKey, QStringLiteral("legacy-tok"));
        AuthTokenStore store(prefs.store(), secrets);
        QCOMPARE(awaitBlocking(store.read()), std::optional<QString>(QStringLiteral("legacy-tok")));
        awaitBlocking(store.save(QStringLiteral("fresh-tok")));
        QCOMPARE(awaitBlocking(store.read()), std::optional<QString>(QStringLiteral("fresh-tok")));
        QVERIFY(!store.keychainAvailable());
        // Two reads and a save have gone by, yet the missing keychain is reported once.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[AuthTokenStore] no keychain reachable")).size(), 1);
        // The key name auth_uni_id_token contains "tok" too, so the whole entry must be gone from
        // the file, not just its value.
        QVERIFY(!prefs.readFile().contains("tok"));
        // Both values end in "-tok"; the hyphen keeps a harmless mention of the word token from
        // failing the check.
        for (const QString& line : log.lines()) QVERIFY(!line.contains(QStringLiteral("-tok")));
        awaitBlocking(store.clear());
        QVERIFY(!awaitBlocking(store.read()));
    }
    {
        // The first read caches its result, even an absent one.
        test::TempPrefs prefs;
        test::FakeSecretStore secrets;
        AuthTokenStore store(prefs.store(), secrets);
        QVERIFY(!awaitBlocking(store.read()));
        QVERIFY(!awaitBlocking(store.read()));
        QCOMPARE(secrets.reads, 1);
    }
}

// Values come from built-in defaults, then the file, then the environment. The environment is
// passed in as an object, so the variables of the machine running the test play no part.
void TestUniCloudClient::deploymentSettings() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The address ends in a slash on purpose: loading drops it, since the client puts its own
    // slash before the path.
    file.write(R"({"cloudFunctionBaseUrl":"https://cloud.example.com/http/router/","cloudAppId":"app-1","customerServiceWechat":"wx-1"})");
    file.close();

    const DeploymentSettings defaults = DeploymentSettings::load(dir.filePath(QStringLiteral("none.json")), {});
    QCOMPARE(defaults.cloudFunctionBaseUrl, QStringLiteral("http://127.0.0.1:8787/http/router"));

    const DeploymentSettings fromFile = DeploymentSettings::load(path, {});
    QCOMPARE(fromFile.cloudFunctionBaseUrl, QStringLiteral("https://cloud.example.com/http/router"));
    QCOMPARE(fromFile.cloudAppId, QStringLiteral("app-1"));
    QCOMPARE(fromFile.customerServiceWechat, QStringLiteral("wx-1"));

    LogCapture log;
    QProcessEnvironment env;
    // Plain http to a host other than this computer is refused. Only this value falls back to the
    // one from the file; the other two variables still apply.
    env.insert(QStringLiteral("TAMORA_CLOUD_URL"), QStringLiteral("http://cloud.example.com/http/router"));
    env.insert(QStringLiteral("TAMORA_APP_ID"), QStringLiteral("app-2"));
    env.insert(QStringLiteral("TAMORA_ASSET_HOST"), QStringLiteral("cdn.example.com"));
    const DeploymentSettings refused = DeploymentSettings::load(path, env);
    QCOMPARE(refused.cloudFunctionBaseUrl, QStringLiteral("https://cloud.example.com/http/router"));
    QCOMPARE(refused.cloudAppId, QStringLiteral("app-2"));
    QCOMPARE(refused.assetCdnHost, QStringLiteral("cdn.example.com"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[DeploymentSettings] refused cloudFunctionBaseUrl")).size(), 1);

    for (const char* ok : {"http://localhost:8787/http/router", "http://127.0.0.2/r", "http://[::1]:80/r", "https://h/r"}) {
        QVERIFY2(DeploymentSettings::isAcceptableBaseUrl(QString::fromLatin1(ok)), ok);
    }
    // In turn: plain http to another machine, a host that merely begins with localhost, a wrong
    // scheme despite the loopback address, and text that is no address.
    for (const char* bad : {"http://10.0.0.1/r", "http://localhost.evil.com/r", "ftp://127.0.0.1/r", "not a url"}) {
        QVERIFY2(!DeploymentSettings::isAcceptableBaseUrl(QString::fromLatin1(bad)), bad);
    }
}

// Supplies the event loop the network calls need without requiring a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUniCloudClient)
#include "test_uni_cloud_client.moc"
