/*
 * Drives a running server over HTTP and checks signed file URLs, error answers, injected faults
 * and what outlives a restart; the command-line parser is tested on its own, with no server. The
 * Server tests work on the fixture's m_server, whose faults are set either directly or through
 * /admin/faults. Faults set at a rate stay on after the call that triggers them, so the order of
 * steps inside a test matters.
 */
#include "fixture.h"

#include <chrono>

namespace devcloud::test {
namespace {

class Server : public DevcloudTest {
protected:
    // A signed clip URL of a freshly claimed plaza pet.
    std::string clipUrl()
    {
        // The list is read without a token, the detail with one; the URL comes from the first
        // action of the first listed pet.
        const std::string token = signUp("alice");
        const Json list = call("pet/pub/plaza/list", {{"pageIndex", 1}}).body;
        const std::string id = list["data"]["items"][0]["id"];
        return call("pet/kh/plaza/detail", {{"id", id}}, token).body["data"]["item"]["actions"][0]["url"];
    }
};

std::string replaceParam(std::string url, const std::string& name, const std::string& value)
{
    // The URL must contain the parameter. In "a=1&expires=1000&sig=x", "expires=" starts at 4 and
    // the next & is at 16, so the 4 characters from 12 on are replaced. With no & after it, the
    // value runs to the end of the URL.
    const auto at = url.find(name + "=");
    const auto end = url.find('&', at);
    return url.replace(at + name.size() + 1, (end == std::string::npos ? url.size() : end) - at - name.size() - 1,
                       value);
}

TEST_F(Server, SignedUrlsRefuseTamperingAndExpiry)
{
    const std::string url = clipUrl();
    EXPECT_EQ(get(url).status, 200);

    std::string badSig = url;
    // Switching between 'a' and 'b' changes the last character whatever it was.
    badSig.back() = badSig.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(get(badSig).status, 403);
    // Skips the 8 characters of "expires=" and reads a 13-digit time in milliseconds. One second
    // more under the old signature must give 403, so a client cannot extend a URL's life by
    // editing it.
    const auto expires = url.substr(url.find("expires=") + 8, 13);
    EXPECT_EQ(get(replaceParam(url, "expires", std::to_string(std::stoll(expires) + 1000))).status, 403);
    // Expects 404, not 403: a path that climbs out of the pet's folder counts as not found, even
    // with a bogus signature.
    EXPECT_EQ(get(m_server->baseUrl() + "/files/plaza/cat-0/../../secret.key?expires=1&sig=0").status, 404);
    std::string otherFile = url;
    otherFile.replace(otherFile.find("/idle.mp4"), 9, "/play.mp4");
    EXPECT_EQ(get(otherFile).status, 403);

    m_server->faults().apply({{"expireUrls", true}});
    EXPECT_EQ(get(url).status, 403);
    // Switched off again so that the last 403 comes from the clock alone, which is moved by a full
    // URL lifetime without waiting.
    m_server->faults().apply({{"expireUrls", false}});
    m_server->clock().advance(m_settings.urlTtlMs);
    EXPECT_EQ(get(url).status, 403);
}

TEST_F(Server, RouterAnswersMalformedCallsWithJson)
{
    httplib::Client cli("127.0.0.1", m_server->port());
    auto notJson = cli.Post("/http/router/user/pub/login", "{oops", "application/json");
    // With no answer the result is empty and must not be dereferenced below.
    ASSERT_TRUE(notJson);
    EXPECT_EQ(notJson->status, 400);
    EXPECT_EQ(Json::parse(notJson->body)["code"], "INVALID_JSON");
    // Valid JSON, but an array instead of an object, is refused as well.
    EXPECT_EQ(cli.Post("/http/router/user/pub/login", "[1]", "application/json")->status, 400);

    const Reply unknown = call("pet/kh/nothing/here");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["code"], "ROUTE_NOT_FOUND");
    // A successful answer always carries code 0 and its payload under "data".
    const Reply count = call("user/pub/getUserCount");
    EXPECT_EQ(count.body["code"], 0);
    // Nobody has signed up in this test, so the count starts at 0.
    EXPECT_EQ(count.body["data"]["count"], 0);
}

TEST_F(Server, InjectedFailuresLatencyAndCutDownloads)
{
    // An HTML 500 for one call, then normal service.
    EXPECT_EQ(admin("/admin/faults", {{"failNext", 1}, {"failStatus", 500}, {"failBody", "html"}}).status, 200);
    Reply r = call("user/pub/getUserCount");
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(startsWith(r.raw, "<html>"));
    EXPECT_EQ(call("user/pub/getUserCount").status, 200);

    // A JSON 429 limited to one area.
    admin("/admin/faults", {{"failRate", 1.0}, {"failStatus", 429}, {"failBody", "json"}, {"pathPrefix", "pet/"}});
    r = call("pet/pub/plaza/list");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body["code"], 429);
    EXPECT_EQ(call("user/pub/getUserCount").status, 200);
    // Without this reset the pet/ calls inside clipUrl() below would get the 429 too.
    admin("/admin/faults/reset", Json::object());

    admin("/admin/faults", {{"latencyMs", 150}});
    const auto t0 = std::chrono::steady_clock::now();
    call("user/pub/getUserCount");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    admin("/admin/faults/reset", Json::object());

    const std::string url = clipUrl();
    // The whole size has to be measured before truncation is switched on.
    const std::size_t full = get(url).raw.size();
    m_server->faults().apply({{"truncateRate", 1.0}});
    const Reply cut = get(url);
    EXPECT_LT(cut.raw.size(), full); // httplib reports the broken body as no answer or a short one

    // A rate above 1 and an unknown fault name are both refused.
    EXPECT_EQ(admin("/admin/faults", {{"failRate", 2}}).status, 400);
    EXPECT_EQ(admin("/admin/faults", {{"noSuchFault", true}}).status, 400);
}

TEST_F(Server, StateSurvivesARestart)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    const std::string url = order["artifacts"][0]["url"];
    const Json claimed = call("pet/kh/plaza/claim", {{"id", "plz_0001"}}, token).body;
    ASSERT_EQ(claimed["code"], 0);

    restart();
    EXPECT_EQ(call("pet/pub/plaza/list").body["data"]["total"], m_settings.plazaSeedCount); // not seeded twice
    EXPECT_EQ(orderStatus(token, order["orderId"])["status"], "COMPLETED");                 // token still valid
    // One pet comes from the completed order, the other from the plaza claim.
    EXPECT_EQ(call("pet/kh/pet/list", {}, token).body["data"]["items"].size(), 2U);
    // Same signing key (the test server's port changes with every start).
    EXPECT_EQ(get(m_server->baseUrl() + url.substr(url.find("/files/"))).status, 200);
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 0);
}

TEST(CommandLine, ReadsOptionsAndRefusesNonsense)
{
    // Durations carry a unit and end up in milliseconds: "500ms" gives 500 and "3s" gives 3000. No
    // host is passed, so the loopback address checked below is the default.
    CommandLine cl = parseCommandLine({"--data", "/tmp/x", "--port", "9000", "--generation", "500ms", "--auto-pay",
                                       "3s", "--token-ttl", "2d", "--fault-rate", "0.25", "--fault-code",
                                       "ORDER_STATUS_FAILED", "--fault-status", "429"});
    EXPECT_EQ(cl.mode, CommandLine::Mode::Serve);
    EXPECT_EQ(cl.settings.dataDir, "/tmp/x");
    EXPECT_EQ(cl.settings.port, 9000);
    EXPECT_EQ(cl.settings.generationMs, 500);
    EXPECT_EQ(cl.settings.autoPayMs, 3000);
    EXPECT_EQ(cl.settings.tokenTtlMs, 2 * kDay);
    EXPECT_DOUBLE_EQ(cl.settings.faults.failRate, 0.25);
    EXPECT_EQ(cl.settings.faults.failCode, "ORDER_STATUS_FAILED");
    EXPECT_EQ(cl.settings.host, "127.0.0.1");

    cl = parseCommandLine({"pay", "ord_1", "--data", "d"});
    EXPECT_EQ(cl.mode, CommandLine::Mode::Pay);
    EXPECT_EQ(cl.orderId, "ord_1");

    // Each list breaks one rule: a port above 65535, a duration without a number, a rate above 1,
    // an unknown option, pay without its order, and a token lifetime that cannot be off.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--port", "70000"}, {"--generation", "soon"}, {"--fault-rate", "1.5"}, {"--bogus"}, {"pay"},
             {"--token-ttl", "off"}}) {
        EXPECT_THROW(parseCommandLine(bad), std::invalid_argument) << bad[0];
    }
}

} // namespace
} // namespace devcloud::test
