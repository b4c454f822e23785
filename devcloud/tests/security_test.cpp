// What a web page in a browser on this machine must not be able to do to a
// devcloud on loopback: use the admin endpoints, pay, register, lock accounts.
#include "fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace devcloud::test {
namespace {

using Security = DevcloudTest;

constexpr const char* kEvilOrigin = "http://evil.example";

// "http://127.0.0.1:port/pay/..." -> "/pay/..."
std::string pathOf(const std::string& url)
{
    return url.substr(url.find('/', std::string("http://").size()));
}

TEST_F(Security, AdminSecretIsPrivateAndNewOnEveryStart)
{
    const std::string first = adminSecret();
    EXPECT_EQ(first.size(), 64U);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char c) { return std::isxdigit(c) != 0; })) << first;
    // The word struct is needed because a function named stat hides the type.
    struct stat st{};
    ASSERT_EQ(::stat((m_dir / "admin.secret").c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permissions: 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 0777, 0600U);

    restart();
    EXPECT_NE(adminSecret(), first);
    // The admin call works after the restart, so the secret now in the file is the one the new run
    // accepts.
    EXPECT_EQ(admin("/admin/faults/reset", Json::object()).status, 200);
}

TEST_F(Security, AdminEndpointsNeedTheSecretAndNoRequestMayCarryAnOrigin)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    const std::string payPath = pathOf(call("pet/kh/order/pay", {{"orderId", id}}, token)
                                           .body["data"]["payment"]["payUrl"]
                                           .get<std::string>());
    const std::string secret = adminSecret();
    // The fallback avoids calling back() on an empty string, which is undefined. The flipped
    // secret keeps the right length and differs only in its last character, so a check of the
    // length or of a prefix would let it through.
    std::string flipped = secret.empty() ? std::string(64, '0') : secret;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    const std::string payBody = Json{{"orderId", id}}.dump();
    const std::string json = "application/json";
    const std::string newUser = Json{{"username", "mallory"}, {"password", "secret_1"}}.dump();

    struct Case {
        const char* what;
        const char* method;
        std::string path;
        httplib::Headers headers;
        std::string body;
    };
    // Two groups share one expected answer. The first lacks the right secret, or sends it in the
    // query instead of the header. The second would pass without its Origin header: it has the
    // right secret, a valid pay link, or a path that needs neither. An Origin of "null" counts as
    // one too.
    const Case cases[] = {
        {"admin pay without the secret", "POST", "/admin/pay", {{"Content-Type", json}}, payBody},
        {"admin pay with a wrong secret", "POST", "/admin/pay", {{"X-Admin-Secret", flipped}}, payBody},
        {"admin pay with half the secret", "POST", "/admin/pay", {{"X-Admin-Secret", secret.substr(0, 32)}}, payBody},
        {"admin pay with an empty secret", "POST", "/admin/pay", {{"X-Admin-Secret", ""}}, payBody},
        {"admin pay with the secret in the query", "POST", "/admin/pay?secret=" + secret, {}, payBody},
        {"admin clock without the secret", "POST", "/admin/clock", {}, R"({"advanceMs": 86400000})"},
        {"admin faults without the secret", "POST", "/admin/faults", {}, R"({"failRate": 1})"},
        {"admin faults read without the secret", "GET", "/admin/faults", {}, ""},
        {"admin takedown without the secret", "POST", "/admin/plaza/takedown", {}, R"({"id": "plz_0001"})"},
        {"admin pay with the secret from a web page", "POST", "/admin/pay",
         {{"X-Admin-Secret", secret}, {"Origin", kEvilOrigin}}, payBody},
        {"pay link opened by a web page", "GET", payPath, {{"Origin", kEvilOrigin}}, ""},
        {"pay link opened by a sandboxed page", "GET", payPath, {{"Origin", "null"}}, ""},
        {"router call from a web page", "POST", "/http/router/user/pub/register",
         {{"Content-Type", json}, {"Origin", kEvilOrigin}}, newUser},
        {"upload from a web page", "POST", "/storage/upload",
         {{"Content-Type", "multipart/form-data; boundary=x"}, {"Origin", kEvilOrigin}}, "--x--\r\n"},
        {"health check from a web page", "GET", "/healthz", {{"Origin", kEvilOrigin}}, ""},
    };
    for (const Case& c : cases) {
        const Reply r = send(c.method, c.path, c.headers, c.body);
        EXPECT_EQ(r.status, 403) << c.what << ": " << r.raw;
    }

    // Nothing of it happened.
    EXPECT_EQ(orderStatus(token, id)["status"], "PENDING_PAYMENT");
    EXPECT_EQ(m_server->clock().offsetMs(), 0);
    EXPECT_DOUBLE_EQ(m_server->faults().config().failRate, 0.0);
    EXPECT_EQ(call("pet/kh/plaza/detail", {{"id", "plz_0001"}}, token).body["code"], 0);
    EXPECT_EQ(call("user/pub/getUserCount").body["count"], 1);

    // The secret itself works, and so does the link where the app's user opens it.
    EXPECT_EQ(send("GET", "/admin/faults", {{"X-Admin-Secret", secret}}).status, 200);
    EXPECT_EQ(send("GET", payPath, {}).status, 200);
    // Looks at paymentRequired and not at the status, which may already have moved on as
    // generation starts right after payment.
    EXPECT_EQ(orderStatus(token, id)["paymentRequired"], false);
}

TEST_F(Security, PayLinksLastOneRunAndCannotBeForged)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    const std::string other = createOrder(token, "req-2")["orderId"];
    // Asks for payment again on each call, so after the restart it yields a link from the new run.
    const auto payPath = [&](const std::string& orderId) {
        return pathOf(call("pet/kh/order/pay", {{"orderId", orderId}}, token)
                          .body["data"]["payment"]["payUrl"]
                          .get<std::string>());
    };
    const std::string link = payPath(id);
    // The signature is the last part of the link; the 4 skips "sig=".
    const std::string sig = link.substr(link.find("sig=") + 4);
    // What a page could build: the signature the server's long-lived key makes,
    // another order's signature, none at all.
    const std::string longLived = Signer(m_dir / "secret.key").sign("pay\n" + id);
    const std::string otherLink = payPath(other);

    // Both orders are real and unpaid, so only the signature can cause the refusal. The last two
    // entries swap the signatures of the two orders, which shows that a signature is bound to its
    // order id.
    const std::string forged[] = {
        "/pay/" + id,
        "/pay/" + id + "?sig=",
        "/pay/" + id + "?sig=" + longLived,
        "/pay/" + id + "?sig=" + otherLink.substr(otherLink.find("sig=") + 4),
        "/pay/" + other + "?sig=" + sig,
    };
    for (const auto& path : forged) {
        EXPECT_EQ(send("GET", path, {}).status, 403) << path;
    }
    // The orders survive in the data directory, but the links do not: the same order needs a new
    // link in each run.
    restart();
    EXPECT_EQ(send("GET", link, {}).status, 403) << "a link from the previous run";
    EXPECT_EQ(orderStatus(token, id)["status"], "PENDING_PAYMENT");
    EXPECT_EQ(orderStatus(token, other)["status"], "PENDING_PAYMENT");

    const std::string fresh = payPath(id);
    EXPECT_NE(fresh, link);
    EXPECT_EQ(send("GET", fresh, {}).status, 200);
    EXPECT_EQ(send("GET", fresh, {}).status, 400); // paid already
}

TEST_F(Security, TheRouterTakesOnlyJsonBodies)
{
    // Alice must exist, so that the wrong passwords below are aimed at a real account.
    signUp("alice");
    const Json newUser = {{"username", "mallory"}, {"password", "secret_1"}};
    const Json wrongPassword = {{"username", "alice"}, {"password", "wrong_1"}};
    // Media types a cross-site form (or a "simple" fetch) can send, and near misses.
    const char* const refused[] = {
        "application/x-www-form-urlencoded",
        "multipart/form-data; boundary=----x",
        "text/plain",
        "text/plain;charset=UTF-8",
        "text/json",
        "application/jsonp",
        "application/json-seq",
        "",
    };
    for (const char* type : refused) {
        httplib::Headers headers;
        // The empty entry stands for a request with no Content-Type header.
        if (*type != '\0') {
            headers.emplace("Content-Type", type);
        }
        Reply r = send("POST", "/http/router/user/pub/register", headers, newUser.dump());
        EXPECT_EQ(r.status, 415) << type << ": " << r.raw;
        EXPECT_EQ(r.body.value("code", Json()), "UNSUPPORTED_MEDIA_TYPE") << type;
        // Sends as many wrong passwords as the login limit allows, for every refused type. A 415
        // has to come before the password is looked at, or these posts would use up alice's
        // attempts.
        for (int i = 0; i < m_settings.loginAttempts; ++i) {
            r = send("POST", "/http/router/user/pub/login", headers, wrongPassword.dump());
            EXPECT_EQ(r.status, 415) << type << ": " << r.raw;
        }
    }
    EXPECT_EQ(call("user/pub/getUserCount").body["count"], 1);
    // The right password, sent as JSON, still works after all those attempts, so none of them was
    // counted.
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 0)
        << "locked out by form posts";

    int n = 0;
    // Parameters after the semicolon and the letter case of the type make no difference. The user
    // names bob_1 to bob_3 differ so that a taken name can't cause a failure.
    for (const char* type : {"application/json", "application/json;charset=utf-8", "Application/JSON; charset=UTF-8"}) {
        const Json user = {{"username", "bob_" + std::to_string(++n)}, {"password", "secret_1"}};
        const Reply r = send("POST", "/http/router/user/pub/register", {{"Content-Type", type}}, user.dump());
        EXPECT_EQ(r.body.value("code", Json()), 0) << type << ": " << r.raw;
    }
}

} // namespace
} // namespace devcloud::test
