// Sign-in, registration on first sign-in and sign-out against a real HTTP server on 127.0.0.1.
#include "base/await_blocking.h"
#include "core/app/auth_service.h"
#include "support/test_cloud.h"

#include <QtTest>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::TestCloud;

// Signs in and out through AuthService and judges each run by what is visible outside it: the
// error text, the requests the server received and the token left in the store. The rows of
// authenticate_data script the server's answers, and authenticate plays one row at a time. Every
// run builds its own TestCloud before calling the service, so no token or recorded request carries
// over.
class TestAuthService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authenticate_data();
    void authenticate();
    void logoutAlwaysClearsToken();
};

void TestAuthService::authenticate_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // A list, because one sign-in can call login twice: before and after registering.
    QTest::addColumn<QList<QByteArray>>("loginAnswers");
    QTest::addColumn<QByteArray>("registerAnswer");
    QTest::addColumn<QList<QByteArray>>("expectedPaths"); // action names
    QTest::addColumn<QString>("error");                   // empty: success
    QTest::addColumn<QString>("token");

    using L = QList<QByteArray>;
    const QByteArray ok = R"({"code":0,"data":{"token":"tok-data","uid":"u1"}})";
    QTest::newRow("token in data") << "alice" << "secret1" << L{ok} << QByteArray() << L{"login"} << "" << "tok-data";
    // The answer carries three different tokens, so the stored value tells which place was read.
    QTest::newRow("token in vk_uni_token wins") << "alice" << "secret1"
        << L{R"({"code":0,"vk_uni_token":{"token":"tok-vk"},"token":"tok-top","data":{"token":"tok-data"}})"}
        << QByteArray() << L{"login"} << "" << "tok-vk";
    // Code 0 alone is no success: without a token the sign-in fails.
    QTest::newRow("no token") << "alice" << "secret1" << L{R"({"code":0,"data":{}})"} << QByteArray() << L{"login"}
        << "登录失败：服务器未返回登录凭证" << "";
    QTest::newRow("wrong password never registers") << "alice" << "secret1"
        << L{R"({"code":10103,"msg":"密码错误"})"} << QByteArray() << L{"login"} << "密码错误" << "";
    // The name is checked before registering, so the request list ends at login.
    QTest::newRow("missing account, name starts with digit") << "1alice" << "secret1"
        << L{R"({"code":10101,"msg":"用户不存在"})"} << QByteArray() << L{"login"}
        << "用户名需字母开头，3~32 位，仅含字母/数字/下划线" << "";
    // Here the missing account is told by errCode, since code is just "E"; "abc" then fails the
    // length rule of 6 to 18.
    QTest::newRow("missing account, short password") << "alice" << "abc"
        << L{R"({"code":"E","errCode":"uni-id-user-not-exist","msg":"x"})"} << QByteArray() << L{"login"}
        << "密码 6~18 位，仅含字母/数字/下划线" << "";
    QTest::newRow("missing account registers") << "alice" << "secret1"
        << L{R"({"code":10002,"msg":"x"})"} << QByteArray(R"({"code":0,"token":"tok-reg"})")
        << L{"login", "register"} << "" << "tok-reg";
    // Register succeeds without a token, so the second login answer supplies "tok-data", giving
    // three requests.
    QTest::newRow("register without token logs in again") << "alice" << "secret1"
        << L{R"({"code":1,"errCode":"uni-id-account-not-exists","msg":"x"})", ok} << QByteArray(R"({"code":0})")
        << L{"login", "register", "login"} << "" << "tok-data";
    QTest::newRow("network failure never registers") << "alice" << "secret1" << L{"<html>down</html>"}
        << QByteArray() << L{"login"} << "响应解析失败: …" << "";
}

void TestAuthService::authenticate() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QList<QByteArray>, loginAnswers);
    QFETCH(QByteArray, registerAnswer);
    QFETCH(QList<QByteArray>, expectedPaths);
    QFETCH(QString, error);
    QFETCH(QString, token);

    // AuthService takes no arguments, yet its requests are expected at this cloud, so the cloud
    // must exist first.
    TestCloud cloud;
    // Order matters: the "logs in again" row needs the missing-account answer before the
    // successful one.
    for (const QByteArray& answer : loginAnswers) cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(answer));
    if (!registerAnswer.isEmpty()) cloud.http.respond(TestCloud::path("user/pub/register"), HttpFixture::json(registerAnswer));

    // Stays empty when nothing is thrown, which is what a success row has in its error column.
    QString failure;
    try {
        awaitBlocking(AuthService().authenticate(username, password));
    } catch (const ApiException& e) {
        failure = e.message();
    }
    // A trailing "…" in the table marks a prefix match: "响应解析失败: …" accepts any text after the
    // colon and space.
    if (error.endsWith(u'…')) {
        QVERIFY2(failure.startsWith(error.chopped(1)), qPrintable(failure));
    } else {
        QCOMPARE(failure, error);
    }
    QList<QByteArray> paths;
    for (const auto& r : cloud.http.requests()) {
        // "/http/router/user/pub/login" becomes "login", the form used in expectedPaths.
        paths << r.path.mid(QByteArray("/http/router/user/pub/").size());
        // Login and register must both send exactly these two fields; an extra one fails the
        // comparison.
        QCOMPARE(Json::parse(r.body.toStdString()), (Json{{"username", toStd(username)}, {"password", toStd(password)}}));
        QVERIFY(!r.hasHeader("uni-id-token"));
    }
    QCOMPARE(paths, expectedPaths);
    const auto stored = awaitBlocking(cloud.client().tokenStore().read());
    // An absent token counts as empty, so failure rows also prove that nothing was stored.
    QCOMPARE(stored.value_or(QString()), token);
}

void TestAuthService::logoutAlwaysClearsToken() {
    for (const QByteArray& answer : {QByteArray(R"({"code":0})"), QByteArray("<html>bad gateway</html>")}) {
        TestCloud cloud;
        // Saved first, so that the logout request has a token to send and there is something to
        // clear.
        awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok-1")));
        // The HTML answer goes out as 502, the JSON one as 200; logout must return normally after
        // both.
        HttpFixture::Response response = HttpFixture::json(answer, answer.startsWith('<') ? 502 : 200);
        cloud.http.respond(TestCloud::path("user/pub/logout"), response);
        awaitBlocking(AuthService().logout());
        QCOMPARE(cloud.http.requests().size(), 1);
        QCOMPARE(cloud.http.requests().at(0).header("uni-id-token"), QByteArray("tok-1"));
        QCOMPARE(cloud.http.requests().at(0).body, QByteArray("{}"));
        QVERIFY(!awaitBlocking(cloud.client().tokenStore().read()));
        // Looks past read() at the stored secrets themselves, so a leftover entry would be
        // noticed.
        QVERIFY(cloud.secrets().secrets.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
