// Sign-in, registration on first sign-in and sign-out against a real HTTP server on 127.0.0.1.
#include "base/await_blocking.h"
#include "core/app/auth_service.h"
#include "platform/qt/private_file_secret_store.h"
#include "support/log_capture.h"
#include "support/test_cloud.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace tamora;
using tamora::test::HttpFixture;
using tamora::test::LogCapture;
using tamora::test::TestCloud;

// Runs AuthService against a scripted HTTP server and judges each run by what can be seen from
// outside: the id or error that comes back, the requests the server received, and the token left
// in the store. The sign-in table feeds one shared test body, which replays the scripted answers
// and compares the order of calls. The other tests save or obtain a token first, then sign out or
// rebuild the client over the same files to imitate a restart.
class TestAuthService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authenticate_data();
    void authenticate();
    void logoutAlwaysClearsToken();
    void withoutKeychainTheLoginIsKeptInAPrivateFile();
};

// A row's login answers are used up in order, one for each "login" in its expected paths. An empty
// register answer leaves that route unscripted, and failure rows leave both token and account
// empty.
void TestAuthService::authenticate_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<QByteArray>>("loginAnswers");
    QTest::addColumn<QByteArray>("registerAnswer");
    QTest::addColumn<QList<QByteArray>>("expectedPaths"); // action names
    QTest::addColumn<QString>("error");                   // empty: success
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("account"); // the id answered on success

    using L = QList<QByteArray>;
    const QByteArray ok = R"({"code":0,"data":{"token":"tok-data","uid":"u1"}})";
    QTest::newRow("token in data") << "alice" << "secret1" << L{ok} << QByteArray() << L{"login"} << "" << "tok-data" << "u1";
    // Three tokens compete here and the nested vk_uni_token one must win. The answer has no uid,
    // so the account falls back to the typed name, "alice".
    QTest::newRow("token in vk_uni_token wins") << "alice" << "secret1"
        << L{R"({"code":0,"vk_uni_token":{"token":"tok-vk"},"token":"tok-top","data":{"token":"tok-data"}})"}
        << QByteArray() << L{"login"} << "" << "tok-vk" << "alice";
    // Code 0 alone is not a sign-in: without a token the call must fail and store nothing.
    QTest::newRow("no token") << "alice" << "secret1" << L{R"({"code":0,"data":{}})"} << QByteArray() << L{"login"}
        << "登录失败：服务器未返回登录凭证" << "" << "";
    QTest::newRow("wrong password never registers") << "alice" << "secret1"
        << L{R"({"code":10103,"msg":"密码错误"})"} << QByteArray() << L{"login"} << "密码错误" << "" << "";
    // The missing account would lead to registration, but "1alice" breaks the name rule, so the
    // rule's text is reported instead of the server's message and no register request goes out.
    QTest::newRow("missing account, name starts with digit") << "1alice" << "secret1"
        << L{R"({"code":10101,"msg":"用户不存在"})"} << QByteArray() << L{"login"}
        << "用户名需字母开头，3~32 位，仅含字母/数字/下划线" << "" << "";
    // Here the account's absence shows in errCode, while code is just "E". "abc" has 3 characters,
    // under the minimum of 6, so registration stops before any request.
    QTest::newRow("missing account, short password") << "alice" << "abc"
        << L{R"({"code":"E","errCode":"uni-id-user-not-exist","msg":"x"})"} << QByteArray() << L{"login"}
        << "密码 6~18 位，仅含字母/数字/下划线" << "" << "";
    // Registration answers in another shape: the token sits at the top level and the id inside
    // userInfo.
    QTest::newRow("missing account registers") << "alice" << "secret1"
        << L{R"({"code":10002,"msg":"x"})"} << QByteArray(R"({"code":0,"token":"tok-reg","userInfo":{"uid":"u_reg"}})")
        << L{"login", "register"} << "" << "tok-reg" << "u_reg";
    // Registration succeeds without a token, so a third request signs in again and takes the
    // second login answer, `ok`.
    QTest::newRow("register without token logs in again") << "alice" << "secret1"
        << L{R"({"code":1,"errCode":"uni-id-account-not-exists","msg":"x"})", ok} << QByteArray(R"({"code":0})")
        << L{"login", "register", "login"} << "" << "tok-data" << "u1";
    // The trailing "…" makes the test body compare only the text before it, since what follows is
    // the parser's own wording.
    QTest::newRow("network failure never registers") << "alice" << "secret1" << L{"<html>down</html>"}
        << QByteArray() << L{"login"} << "响应解析失败: …" << "" << "";
}

void TestAuthService::authenticate() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QList<QByteArray>, loginAnswers);
    QFETCH(QByteArray, registerAnswer);
    QFETCH(QList<QByteArray>, expectedPaths);
    QFETCH(QString, error);
    QFETCH(QString, token);
    QFETCH(QString, account);

    TestCloud cloud;
    // Repeated calls for one path queue their answers, which lets a row answer the first login
    // with a refusal and the second with a token.
    for (const QByteArray& answer : loginAnswers) cloud.http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(answer));
    if (!registerAnswer.isEmpty()) cloud.http.respond(TestCloud::path("user/pub/register"), HttpFixture::json(registerAnswer));

    QString failure;
    QString signedIn;
    try {
        // When this throws, signedIn stays empty, which is what failure rows expect as account, so
        // one comparison serves both outcomes.
        signedIn = awaitBlocking(AuthService().authenticate(username, password));
    } catch (const ApiException& e) {
        failure = e.message();
    }
    QCOMPARE(signedIn, account);
    if (error.endsWith(u'…')) {
        QVERIFY2(failure.startsWith(error.chopped(1)), qPrintable(failure));
    } else {
        QCOMPARE(failure, error);
    }
    QList<QByteArray> paths;
    for (const auto& r : cloud.http.requests()) {
        paths << r.path.mid(QByteArray("/http/router/user/pub/").size());
        // Login and register must both send exactly these two fields, and neither may carry a
        // token header.
        QCOMPARE(Json::parse(r.body.toStdString()), (Json{{"username", toStd(username)}, {"password", toStd(password)}}));
        QVERIFY(!r.hasHeader("uni-id-token"));
    }
    QCOMPARE(paths, expectedPaths);
    // A missing token reads as an empty string here, so failure rows also prove that no token was
    // stored.
    const auto stored = awaitBlocking(cloud.client().tokenStore().read());
    QCOMPARE(stored.value_or(QString()), token);
}

void TestAuthService::logoutAlwaysClearsToken() {
    // The second answer is a 502 with an HTML body: the local token must go even when the server's
    // reply is useless.
    for (const QByteArray& answer : {QByteArray(R"({"code":0})"), QByteArray("<html>bad gateway</html>")}) {
        TestCloud cloud;
        awaitBlocking(cloud.client().tokenStore().save(QStringLiteral("tok-1")));
        HttpFixture::Response response = HttpFixture::json(answer, answer.startsWith('<') ? 502 : 200);
        cloud.http.respond(TestCloud::path("user/pub/logout"), response);
        awaitBlocking(AuthService().logout());
        QCOMPARE(cloud.http.requests().size(), 1);
        // The header shows that the token was still there when the request was built, so clearing
        // has to come after that.
        QCOMPARE(cloud.http.requests().at(0).header("uni-id-token"), QByteArray("tok-1"));
        QCOMPARE(cloud.http.requests().at(0).body, QByteArray("{}"));
        QVERIFY(!awaitBlocking(cloud.client().tokenStore().read()));
        // Looks into the secret store itself, as a leftover entry would not have to show through
        // read().
        QVERIFY(cloud.secrets().secrets.isEmpty());
    }
}

// A desktop without a keychain: the sign-in survives a restart in a file only the user can read,
// the user is told once, and signing out removes the file. A keychain that answers again takes
// the token over.
void TestAuthService::withoutKeychainTheLoginIsKeptInAPrivateFile() {
    LogCapture log;
    HttpFixture http;
    test::TempPrefs prefs;
    QTemporaryDir data;
    const QString tokenFile = data.filePath(QStringLiteral("login_token"));
    // A fresh start of the app over the same preference file and data folder.
    auto start = [&](bool keychain) {
        auto secrets = std::make_unique<test::FakeSecretStore>();
        secrets->available = keychain;
        return std::make_unique<UniCloudClient>(CloudClientConfig{http.baseUrl(), QStringLiteral("test-app")}, prefs.store(),
                                                std::move(secrets), nullptr,
                                                std::make_unique<PrivateFileSecretStore>(data.path()));
    };
    // Serves both sign-ins of this test, the one through authenticate() and the later one through
    // login().
    http.respond(TestCloud::path("user/pub/login"), HttpFixture::json(R"({"code":0,"token":"tok-kept","uid":"u_alice"})"));

    auto first = start(false);
    QCOMPARE(awaitBlocking(AuthService(first.get()).authenticate(QStringLiteral("alice"), QStringLiteral("secret1"))),
             QStringLiteral("u_alice"));
#ifndef Q_OS_WIN // Windows has no such mode bits: the file is private through the profile's permissions
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(tokenFile).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
#endif
    QFile file(tokenFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("tok-kept"));
    file.close(); // Windows deletes no file that is open
    // Taking the notice uses it up, so the second call must answer false.
    QVERIFY(first->tokenStore().takeFileNotice());
    QVERIFY(!first->tokenStore().takeFileNotice());

    auto second = start(false);
    QCOMPARE(awaitBlocking(second->tokenStore().read()), std::optional(QStringLiteral("tok-kept")));
    QVERIFY(!second->tokenStore().takeFileNotice()); // said once, not at every start
    http.respond(TestCloud::path("user/pub/logout"), HttpFixture::json(R"({"code":0})"));
    awaitBlocking(AuthService(second.get()).logout());
    QVERIFY(!QFile::exists(tokenFile));
    // Yet another start finds nothing, so signing out cleared what is kept on disk and not just
    // the running client's copy.
    QVERIFY(!awaitBlocking(start(false)->tokenStore().read()));

    // Signed in again; on the next start the keychain answers and the file goes.
    awaitBlocking(AuthService(start(false).get()).login(QStringLiteral("alice"), QStringLiteral("secret1")));
    // Without this check, the later one that the file is gone could pass with no file ever
    // written.
    QVERIFY(QFile::exists(tokenFile));
    auto withKeychain = start(true);
    QCOMPARE(awaitBlocking(withKeychain->tokenStore().read()), std::optional(QStringLiteral("tok-kept")));
    QVERIFY(!QFile::exists(tokenFile));

    // The token may lie in the private file or the keychain, but never readable in the preferences
    // or in a log line.
    QVERIFY(!prefs.readFile().contains("tok-kept"));
    for (const QString& line : log.lines()) QVERIFY2(!line.contains(QStringLiteral("tok-kept")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestAuthService)
#include "test_auth_service.moc"
