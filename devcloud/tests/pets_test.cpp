/*
 * Runs the pet endpoints of a test server through its request interface: detail, library, rename
 * and clip regeneration. The tests sign up a user, take an order (finished, except in the last
 * test) and pass its petId and orderId on to later calls. Regeneration goes on after the reply has
 * been sent, so tests that need its outcome wait on the order until inProgress is 0 and only then
 * read the pet again. The code in a reply is the number 0 on success and a string on the refusals
 * checked here.
 */
#include "fixture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace devcloud::test {
namespace {

class Pets : public DevcloudTest {
protected:
    // Hands back the whole reply without checking it, because callers test refusals as well as
    // successes. The request id decides whether a repeat counts as a retry or as a new task.
    Reply regenerate(const std::string& token, const std::string& orderId, const std::string& key,
                     const std::string& requestId)
    {
        return call("pet/kh/order/regenerateAction",
                    {{"orderId", orderId}, {"actionKey", key}, {"clientRequestId", requestId}}, token);
    }

    // The order must carry both petId and orderId. The check is an EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value; a failure prints the raw reply.
    Json detail(const std::string& token, const Json& order)
    {
        const Reply r = call("pet/kh/pet/detail", {{"petId", order["petId"]}, {"orderId", order["orderId"]}}, token);
        EXPECT_EQ(r.body["code"], 0) << r.raw;
        return r.body["data"]["item"];
    }

    // Scans in list order and returns a copy of the first entry with this key, or a null Json when
    // there is none.
    static Json actionOf(const Json& item, const std::string& key)
    {
        for (const auto& a : item["actions"]) {
            if (a["key"] == key) {
                return a;
            }
        }
        return nullptr;
    }
};

TEST_F(Pets, DetailListsSignedClipsAndTheRegenerationSummary)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    const Json item = detail(token, order);
    EXPECT_EQ(item["sourceType"], "generated");
    EXPECT_EQ(item["name"], "团子");
    EXPECT_EQ(item["species"], "cat");
    EXPECT_EQ(item["stats"]["intimacy"], 50);
    ASSERT_EQ(item["actions"].size(), 17U);
    const Json headpat = actionOf(item, "headpat");
    EXPECT_EQ(headpat["label"], "摸摸头");
    // Compared with the server's own clock, which tests can move, and not with the machine's time.
    EXPECT_GT(headpat["expiresAt"].get<std::int64_t>(), m_server->clock().nowMs());
    // Fetches the clip through its signed URL; the size in the listing must equal the number of
    // bytes received.
    EXPECT_EQ(get(headpat["url"]).raw.size(), headpat["size"].get<std::size_t>());
    const Json& regen = item["regeneration"];
    EXPECT_EQ(regen["eligible"], true);
    // Nothing has been regenerated yet, so limit and remaining are the same number.
    EXPECT_EQ(regen["limit"], m_settings.standardRegenerations);
    EXPECT_EQ(regen["remaining"], m_settings.standardRegenerations);
}

TEST_F(Pets, TheLibraryAndTheOrderDescribeAPetAlike)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    // The rename comes before any summary is read, so the order status and the library must both
    // show the new name and not the one the order was made with.
    ASSERT_EQ(call("pet/kh/pet/rename", {{"petId", order["petId"]}, {"orderId", order["orderId"]},
                                         {"sourceType", "generated"}, {"name", "年糕"}},
                   token)
                  .body["code"],
              0);
    ASSERT_EQ(call("pet/kh/plaza/claim", {{"id", "plz_0001"}}, token).body["code"], 0);
    const Json items = call("pet/kh/pet/list", {}, token).body["data"]["items"];
    ASSERT_EQ(items.size(), 2U);
    // The test does not rely on the list order: with exactly two items, whichever is not the claim
    // is the generated pet.
    const Json& claimed = items[0]["sourceType"] == "claim" ? items[0] : items[1];
    const Json& generated = items[0]["sourceType"] == "claim" ? items[1] : items[0];
    const Json plaza = call("pet/kh/plaza/detail", {{"id", "plz_0001"}}, token).body["data"]["item"];

    // Every place that shows a pet's summary shows the same fields in the same order.
    struct Case {
        const char* what;
        Json shown;
        Json expected;
    };
    // The expected claimed pet is built from the plaza's own detail reply; its species is the
    // plaza item's category.
    const Case cases[] = {
        {"order status", orderStatus(token, order["orderId"])["pet"],
         Json{{"id", order["petId"]}, {"name", "年糕"}, {"category", "cat"}, {"species", "cat"}, {"age", "2岁"},
              {"personality", "粘人"}, {"version", "standard"}}},
        {"library, generated", generated["pet"],
         Json{{"id", order["petId"]}, {"name", "年糕"}, {"category", "cat"}, {"species", "cat"}, {"age", "2岁"},
              {"personality", "粘人"}, {"version", "standard"}}},
        {"library, claimed", claimed["pet"],
         Json{{"id", claimed["petId"]}, {"name", plaza["name"]}, {"category", plaza["category"]},
              {"species", plaza["category"]}, {"age", plaza["age"]}, {"personality", plaza["personality"]},
              {"version", "standard"}}},
    };
    for (const Case& c : cases) {
        // Comparing the dumped text makes an extra or missing field fail as well as a wrong value.
        EXPECT_EQ(c.shown.dump(), c.expected.dump()) << c.what;
    }
}

TEST_F(Pets, RenameTrimsAndChecksTheName)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    const Json base = {{"petId", order["petId"]}, {"orderId", order["orderId"]}, {"sourceType", "generated"}};
    // Copies the base request on each call, so one name never carries over into the next attempt.
    const auto rename = [&](const std::string& name) {
        Json data = base;
        data["name"] = name;
        return call("pet/kh/pet/rename", data, token).body;
    };
    // Three spaces trim down to nothing, and an empty name is refused.
    EXPECT_EQ(rename("   ")["code"], "INVALID_ARGUMENT");
    // One to ten twice and then one more: 21 characters, refused for length.
    EXPECT_EQ(rename("一二三四五六七八九十一二三四五六七八九十一")["code"], "INVALID_ARGUMENT");
    const Json ok = rename("  芝麻  ");
    EXPECT_EQ(ok["code"], 0);
    EXPECT_EQ(ok["data"]["pet"]["name"], "芝麻");
    EXPECT_EQ(call("pet/kh/pet/list", {}, token).body["data"]["items"][0]["pet"]["name"], "芝麻");
    EXPECT_EQ(detail(token, order)["name"], "芝麻");
}

TEST_F(Pets, RegenerationMakesANewClipWithinTheQuota)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    const std::string id = order["orderId"];
    // Taken before the regeneration, since detail shows the newer clip afterwards.
    const std::string oldUrl = actionOf(detail(token, order), "headpat")["url"];

    // "pet_head" is the server-side name of headpat.
    const Reply first = regenerate(token, id, "pet_head", "r-1");
    ASSERT_EQ(first.body["code"], 0) << first.raw;
    const Json task = first.body["data"]["task"];
    // The request used the server-side name, yet the task reports the client's key.
    EXPECT_EQ(task["actionKey"], "headpat");
    EXPECT_EQ(first.body["data"]["regeneration"]["inProgress"], 1);
    // The quota is charged when the task is accepted: remaining has dropped by one while the clip
    // is still being made.
    EXPECT_EQ(first.body["data"]["regeneration"]["remaining"], m_settings.standardRegenerations - 1);

    // A retry with the same request id is the same task, not a second one.
    const Reply retry = regenerate(token, id, "headpat", "r-1");
    EXPECT_EQ(retry.body["data"]["task"]["regenerationId"], task["regenerationId"]);

    const Json done = waitOrder(token, id, [](const Json& o) { return o["regeneration"]["inProgress"] == 0; });
    EXPECT_EQ(done["regeneration"]["used"], 1);
    EXPECT_EQ(done["regeneration"]["recentTasks"][0]["status"], "SUCCEEDED");
    const Json fresh = actionOf(detail(token, order), "headpat");
    EXPECT_NE(fresh["url"], oldUrl);
    EXPECT_EQ(fresh["regenerationId"], task["regenerationId"]);
    EXPECT_EQ(get(fresh["url"]).status, 200);

    // The refused stretch costs no quota. The tasks r-1 and r-3 use it up, so r-4 is turned away;
    // this sequence holds only while the standard limit is two.
    EXPECT_EQ(regenerate(token, id, "stretch", "r-2").body["code"], "ACTION_NOT_FOUND"); // pro only
    EXPECT_EQ(regenerate(token, id, "idle", "r-3").body["code"], 0);
    EXPECT_EQ(regenerate(token, id, "sleep", "r-4").body["code"], "REGENERATION_QUOTA_EXCEEDED");
}

TEST_F(Pets, RegenerationDrawsFromTheMasterImage)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token);
    const std::string id = order["orderId"];
    // The pet cut out of its photo is kept beside the order, transparent around the pet.
    const cv::Mat master = cv::imread((m_dir / "media" / "orders" / id / "master.png").string(), cv::IMREAD_UNCHANGED);
    // Also stops the test when the file cannot be read: imread then returns an empty Mat, whose
    // type is not CV_8UC4.
    ASSERT_EQ(master.type(), CV_8UC4);
    cv::Mat alpha;
    cv::extractChannel(master, alpha, 3);
    // Of 10000 pixels, more than 2500 must be fully opaque and more than 500 fully transparent;
    // half-transparent edge pixels count towards neither.
    EXPECT_GT(cv::countNonZero(alpha == 255), master.total() / 4);
    EXPECT_GT(cv::countNonZero(alpha == 0), master.total() / 20);

    // A new take needs neither the photo nor another cut-out.
    for (const auto& photo : std::filesystem::directory_iterator(m_dir / "uploads")) {
        std::filesystem::remove(photo.path());
    }
    ASSERT_EQ(regenerate(token, id, "walk_left", "r-1").body["code"], 0);
    const Json done = waitOrder(token, id, [](const Json& o) { return o["regeneration"]["inProgress"] == 0; });
    EXPECT_EQ(done["regeneration"]["recentTasks"][0]["status"], "SUCCEEDED");
    EXPECT_EQ(get(actionOf(detail(token, order), "walk_left")["url"]).status, 200);
}

class SlowRegeneration : public Pets {
protected:
    // Long enough that a task stays in progress until the test itself moves the clock.
    void tune(Settings& s) override { s.regenerationMs = 100 * kSecond; }
};

TEST_F(SlowRegeneration, OneTaskPerActionAndFailuresGiveTheQuotaBack)
{
    const std::string token = signUp("alice");
    const Json order = completedOrder(token, "req-1", "pro");
    const std::string id = order["orderId"];
    // Set after the order has finished, so the fault meets only the regeneration.
    m_server->faults().apply({{"regenerationFailRate", 1.0}});
    ASSERT_EQ(regenerate(token, id, "spin", "a").body["code"], 0);
    // A new request id makes this a second task and not a retry, and it is refused while the first
    // one on the same action is running.
    EXPECT_EQ(regenerate(token, id, "spin", "b").body["code"], "REGENERATION_IN_PROGRESS");

    m_server->clock().advance(100 * kSecond);
    const Json o = waitOrder(token, id, [](const Json& o) { return o["regeneration"]["inProgress"] == 0; });
    EXPECT_EQ(o["regeneration"]["recentTasks"][0]["status"], "FAILED");
    // A failed task stays in the recent list but no longer counts against the quota.
    EXPECT_EQ(o["regeneration"]["remaining"], m_settings.proRegenerations);
}

TEST_F(Pets, RegenerationNeedsAFinishedOrder)
{
    const std::string token = signUp("alice");
    // The order is only created, not waited for, so it is still unfinished when the regeneration
    // is requested.
    const std::string id = createOrder(token, "req-1")["orderId"];
    EXPECT_EQ(regenerate(token, id, "idle", "r").body["code"], "ORDER_NOT_COMPLETED");
}

} // namespace
} // namespace devcloud::test
