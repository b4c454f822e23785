#include "fixture.h"

#include <fstream>
#include <set>

namespace devcloud::test {
namespace {

using Orders = DevcloudTest;

// Every version walks and carries the actions that levelling up unlocks.
std::set<std::string> withUnlocks(std::set<std::string> keys)
{
    keys.insert({"tilt_head", "lick_paw", "beg", "chase_butterfly", "toilet", "peek", "mischief", "eat_icon",
                 "parkour", "runaway", "giant"});
    return keys;
}

// Collects one string field of a list's entries. The set makes comparisons independent of the
// order the server lists them in, but it also merges duplicates, so a caller that cares about the
// number of entries must check the list's size as well.
std::set<std::string> keysOf(const Json& list, const char* field)
{
    std::set<std::string> out;
    for (const auto& a : list) {
        out.insert(a[field].get<std::string>());
    }
    return out;
}

TEST_F(Orders, CreatePayGenerateAndDownload)
{
    const std::string token = signUp("alice");
    const Json order = createOrder(token, "req-1");
    EXPECT_EQ(order["status"], "PENDING_PAYMENT");
    EXPECT_EQ(order["paymentRequired"], true);
    EXPECT_EQ(order["totalFee"], m_settings.standardPriceFen);
    const std::string id = order["orderId"];

    const Reply pay = call("pet/kh/order/pay", {{"orderId", id}, {"provider", "wxpay"}}, token);
    ASSERT_EQ(pay.body["code"], 0) << pay.raw;
    const Json& payment = pay.body["data"]["payment"];
    EXPECT_EQ(payment["orderId"], id);
    EXPECT_FALSE(payment["outTradeNo"].get<std::string>().empty());
    EXPECT_TRUE(startsWith(payment["qrCode"].get<std::string>(), "data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(payment["qrCodeFormat"], "data-url");

    // The QR code's link pays the order; a forged link does not.
    const std::string link = payment["payUrl"];
    EXPECT_EQ(get(link.substr(0, link.size() - 1) + (link.back() == '0' ? "1" : "0")).status, 403);
    EXPECT_EQ(get(link).status, 200);
    EXPECT_EQ(get(link).status, 400);

    const Json done = waitOrder(token, id, [](const Json& o) { return o["status"] == "COMPLETED"; });
    EXPECT_EQ(done["progress"]["stage"], "DONE");
    EXPECT_EQ(done["paymentRequired"], false);
    EXPECT_GT(done["completedAt"].get<std::int64_t>(), 0);
    ASSERT_EQ(done["artifacts"].size(), 17U);
    EXPECT_EQ(keysOf(done["artifacts"], "actionKey"),
              withUnlocks({"idle", "sleep", "walk_left", "feed", "play", "headpat"}));
    EXPECT_EQ(done["cutout"], "grabcut"); // no model in the tests
    for (const auto& a : done["artifacts"]) {
        const Reply clip = get(a["url"]);
        EXPECT_EQ(clip.status, 200);
        EXPECT_EQ(clip.contentType, "video/mp4");
        EXPECT_EQ(clip.raw.size(), a["size"].get<std::size_t>());
        EXPECT_EQ(clip.raw.substr(4, 4), "ftyp");
    }
    EXPECT_EQ(get(done["coverUrl"]).contentType, "image/png");

    // Paying again is refused so the app refetches the order.
    EXPECT_EQ(call("pet/kh/order/pay", {{"orderId", id}}, token).body["code"], "ORDER_NOT_PAYABLE");
}

TEST_F(Orders, ProOrdersGetEveryClip)
{
    const std::string token = signUp("alice");
    const Json done = completedOrder(token, "req-pro", "pro");
    EXPECT_EQ(keysOf(done["artifacts"], "actionKey"),
              withUnlocks({"idle", "sleep", "walk_left", "feed", "play", "headpat", "stretch", "follow", "drink",
                           "spin", "shake"}));
    EXPECT_EQ(done["totalFee"], m_settings.proPriceFen);

    // Each clip is the pet over pure green: a corner is green, the centre is not.
    for (const auto& a : done["artifacts"]) {
        const std::filesystem::path clip = m_dir / "clip.mp4";
        const std::filesystem::path frame = m_dir / "frame.rgb";
        std::ofstream(clip, std::ios::binary) << get(a["url"]).raw;
        ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.string(), "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", frame.string()}),
                  0);
        std::ifstream in(frame, std::ios::binary);
        const std::string px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int edge = m_settings.media.size;
        ASSERT_EQ(px.size(), static_cast<std::size_t>(edge * edge * 3));
        const auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(px[(y * edge + x) * 3 + c]); };
        EXPECT_LT(at(1, 1, 0), 40) << a["actionKey"];
        EXPECT_GT(at(1, 1, 1), 215) << a["actionKey"];
        EXPECT_LT(at(1, 1, 2), 40) << a["actionKey"];
        const bool centreGreen = at(edge / 2, edge / 2, 1) > 200 && at(edge / 2, edge / 2, 0) < 60;
        EXPECT_FALSE(centreGreen) << a["actionKey"];
    }
}

// The request id is scoped to the user: alice repeating "same-id" gets her first order back, while
// bob using the same id gets an order of his own.
TEST_F(Orders, CreationIsIdempotentPerUserAndRequestId)
{
    const std::string alice = signUp("alice");
    const std::string bob = signUp("bob_1");
    const Json first = createOrder(alice, "same-id");
    const Json again = createOrder(alice, "same-id");
    EXPECT_EQ(again["orderId"], first["orderId"]);
    EXPECT_NE(createOrder(alice, "other-id")["orderId"], first["orderId"]);
    EXPECT_NE(createOrder(bob, "same-id")["orderId"], first["orderId"]);
}

TEST_F(Orders, CreationAnswersTheOrderItStoredOrAPlainFailure)
{
    const std::string token = signUp("alice");
    const std::string key = uploadPhoto(token);
    const auto db = openDatabase();
    // Traps on the server's own database: the stored row is not found again
    // under its request id, or the insert does not land at all.
    struct Case {
        const char* what;
        const char* trap;
        // A Json and not a string, because success is the number 0 and failures are text codes.
        Json code;
        int status;
    };
    // The first trap turns "req-1" into "moved-req-1" right after the insert, so a lookup by
    // request id finds nothing although the order exists; the answer must still carry that order.
    // In the second, RAISE(IGNORE) drops the row without an SQL error, so the server can't rely on
    // an error to notice that nothing was stored.
    const Case cases[] = {
        {"row moved to another request id",
         "CREATE TRIGGER trap AFTER INSERT ON orders BEGIN UPDATE orders SET client_request_id = "
         "'moved-' || NEW.client_request_id WHERE order_id = NEW.order_id; END;",
         0, 200},
        {"insert dropped", "CREATE TRIGGER trap BEFORE INSERT ON orders BEGIN SELECT RAISE(IGNORE); END;",
         "ORDER_CREATE_FAILED", 500},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A trigger is part of the database's schema, so one created over this connection also
        // fires for the server's own inserts.
        db->execScript(c.trap);
        // A new id for each case, req-1 then req-2, keeps the second from being answered with the
        // first one's order.
        const std::string requestId = "req-" + std::to_string(++n);
        const Reply r = call("pet/kh/order/create", orderRequest(requestId, key), token);
        // Dropped before the checks, because the next case creates a trigger of the same name and
        // the order after the loop needs an untouched table.
        db->execScript("DROP TRIGGER trap");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
        EXPECT_EQ(r.body.value("code", Json()), c.code) << c.what << ": " << r.raw;
        if (c.code == 0) {
            EXPECT_EQ(r.body["data"]["idempotent"], false) << c.what;
            EXPECT_EQ(r.body["data"]["order"]["status"], "PENDING_PAYMENT") << c.what;
        }
    }
    // With the traps gone, creation works again, so the failed insert left nothing behind that
    // blocks later orders.
    EXPECT_EQ(createOrder(token, "req-after")["status"], "PENDING_PAYMENT");
}

TEST_F(Orders, CreationRejectsBadInput)
{
    const std::string alice = signUp("alice");
    const std::string bob = signUp("bob_1");
    const std::string mine = uploadPhoto(alice);
    const std::string bobs = uploadPhoto(bob);
    const Json pet = {{"name", "团子"}, {"category", "cat"}};
    struct Case {
        const char* what;
        Json data;
        Json code;
    };
    // The request ids differ from case to case, so no request can pass for a retry of an earlier
    // one. The photos are real uploads, which makes the image cases fail on ownership or form:
    // bob's key exists but isn't alice's, and a web address isn't an upload key.
    const Case cases[] = {
        {"no request id", {{"version", "standard"}, {"pet", pet}, {"images", {mine}}}, "INVALID_ARGUMENT"},
        {"common version", {{"clientRequestId", "a"}, {"version", "common"}, {"pet", pet}, {"images", {mine}}},
         "INVALID_ARGUMENT"},
        {"no images", {{"clientRequestId", "b"}, {"version", "pro"}, {"pet", pet}, {"images", Json::array()}},
         "INVALID_ARGUMENT"},
        {"five images",
         {{"clientRequestId", "c"}, {"version", "pro"}, {"pet", pet}, {"images", {mine, mine, mine, mine, mine}}},
         "INVALID_ARGUMENT"},
        {"someone else's photo",
         {{"clientRequestId", "d"}, {"version", "pro"}, {"pet", pet}, {"images", {bobs}}}, "INVALID_IMAGE"},
        {"web address", {{"clientRequestId", "e"}, {"version", "pro"}, {"pet", pet}, {"images", {"https://x/y.png"}}},
         "INVALID_IMAGE"},
        {"blank name",
         {{"clientRequestId", "f"}, {"version", "pro"}, {"pet", {{"name", "  "}}}, {"images", {mine}}},
         "INVALID_ARGUMENT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("pet/kh/order/create", c.data, alice).body["code"], c.code) << c.what;
    }
}

// Bob holds the right ids and still gets the not-found codes, so the replies don't tell him that
// the order or pet exists.
TEST_F(Orders, OtherUsersCannotSeeOrTouchAnOrder)
{
    const std::string alice = signUp("alice");
    const std::string bob = signUp("bob_1");
    const Json order = completedOrder(alice);
    const std::string id = order["orderId"];
    const std::string petId = order["petId"];

    EXPECT_EQ(call("pet/kh/order/status", {{"orderId", id}}, bob).body["code"], "ORDER_NOT_FOUND");
    EXPECT_EQ(call("pet/kh/order/pay", {{"orderId", id}}, bob).body["code"], "ORDER_NOT_FOUND");
    EXPECT_EQ(call("pet/kh/order/regenerateAction", {{"orderId", id}, {"actionKey", "idle"}, {"clientRequestId", "x"}},
                   bob)
                  .body["code"],
              "ORDER_NOT_FOUND");
    EXPECT_EQ(call("pet/kh/pet/detail", {{"petId", petId}, {"orderId", id}}, bob).body["code"], "PET_NOT_FOUND");
    EXPECT_EQ(call("pet/kh/pet/rename", {{"petId", petId}, {"orderId", id}, {"sourceType", "generated"},
                                         {"name", "偷来的"}},
                   bob)
                  .body["code"],
              "PET_NOT_FOUND");
    EXPECT_TRUE(call("pet/kh/pet/list", {}, bob).body["data"]["items"].empty());
    // The pet still has the name it was ordered with, so bob's refused rename changed nothing.
    EXPECT_EQ(call("pet/kh/pet/list", {}, alice).body["data"]["items"][0]["pet"]["name"], "团子");
}

TEST_F(Orders, UnpaidOrdersExpire)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    EXPECT_EQ(call("pet/kh/order/pay", {{"orderId", id}}, token).body["code"], 0);
    // Moves the clock by exactly the expiry period. Together with the real time since creation the
    // order is at least that old, so it must count as expired at the limit itself.
    m_server->clock().advance(m_settings.orderExpiryMs);
    // Payment is refused at once by age; the status change to CANCELLED is polled for below, as it
    // may come later.
    EXPECT_EQ(call("pet/kh/order/pay", {{"orderId", id}}, token).body["code"], "ORDER_EXPIRED");
    const Json cancelled = waitOrder(token, id, [](const Json& o) { return o["status"] == "CANCELLED"; });
    EXPECT_EQ(cancelled["failure"]["code"], "ORDER_EXPIRED");
    // The admin route can't revive the order either: it reports "expired" instead of paying.
    EXPECT_EQ(admin("/admin/pay", {{"orderId", id}}).body["result"], "expired");
    EXPECT_TRUE(call("pet/kh/pet/list", {}, token).body["data"]["items"].empty());
}

// Stretches generation to 100 seconds of server time, so that advancing the clock by 20 seconds is
// a fifth of the job. The tests never wait that long in real time.
class SlowGeneration : public DevcloudTest {
protected:
    void tune(Settings& s) override { s.generationMs = 100 * kSecond; }
};

TEST_F(SlowGeneration, StagesFollowTheGenerationTime)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    admin("/admin/pay", {{"orderId", id}});
    Json o = waitOrder(token, id, [](const Json& o) { return o["status"] == "GENERATING"; });
    EXPECT_EQ(o["progress"]["stage"], "PREPARE");
    EXPECT_EQ(o["progress"]["total"], 17);
    EXPECT_FALSE(o.contains("artifacts"));
    // The clips are drawn from the master image: the stages go on once it is cut out.
    o = waitOrder(token, id, [](const Json& o) { return o.contains("cutout"); });
    EXPECT_EQ(o["progress"]["stage"], "PREPARE");

    const std::pair<std::int64_t, const char*> steps[] = {
        {20, "POLL_MASTER_IMAGE"}, {20, "SUBMIT_VIDEOS"}, {20, "POLL_VIDEOS"}};
    for (const auto& [seconds, stage] : steps) {
        m_server->clock().advance(seconds * kSecond);
        EXPECT_EQ(orderStatus(token, id)["progress"]["stage"], stage);
    }
    // Clips keep coming while the count shown never runs ahead of them.
    o = waitOrder(token, id, [](const Json& o) { return o["progress"]["completed"].get<int>() >= 1; });
    EXPECT_EQ(o["status"], "GENERATING");
    m_server->clock().advance(40 * kSecond);
    o = waitOrder(token, id, [](const Json& o) { return o["status"] == "COMPLETED"; });
    EXPECT_EQ(o["progress"]["completed"], 17);
}

// A rate of 1.0 makes the failure certain, so the outcome doesn't depend on chance.
class FailingGeneration : public DevcloudTest {
protected:
    void tune(Settings& s) override { s.faults.generationFailRate = 1.0; }
};

TEST_F(FailingGeneration, FailedJobsReportAFailure)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    admin("/admin/pay", {{"orderId", id}});
    const Json o = waitOrder(token, id, [](const Json& o) { return o["status"] == "GENERATION_FAILED"; });
    EXPECT_EQ(o["failure"]["code"], "GENERATION_FAILED");
    EXPECT_FALSE(o["failure"]["message"].get<std::string>().empty());
    EXPECT_FALSE(o.contains("artifacts"));
}

// A delay of 0 lets the order count as paid as soon as payment has been requested.
class AutoPay : public DevcloudTest {
protected:
    void tune(Settings& s) override { s.autoPayMs = 0; }
};

TEST_F(AutoPay, OrdersPayThemselvesOnceTheQrCodeIsShown)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    EXPECT_EQ(orderStatus(token, id)["status"], "PENDING_PAYMENT"); // not before the QR code exists
    // The reply isn't needed: asking for the QR code is what sets off the automatic payment.
    // Reaching COMPLETED below proves that it happened, as nothing else here pays.
    call("pet/kh/order/pay", {{"orderId", id}}, token);
    waitOrder(token, id, [](const Json& o) { return o["status"] == "COMPLETED"; });
}

TEST_F(Orders, TheCommandLinePaysAnOrderWhileTheServerRuns)
{
    const std::string token = signUp("alice");
    const std::string id = createOrder(token, "req-1")["orderId"];
    // The command gets the data directory but no port or secret, so it has to find the running
    // server from the directory alone.
    const std::vector<std::string> cmd = {DEVCLOUD_EXE, "pay", id, "--data", m_dir.string()};
    EXPECT_EQ(runProgram(cmd), 0);
    // The order finishing shows that the payment reached the running server, not just that the
    // command exited well. The exit codes tell the outcomes apart: 0 for paid, 1 for refused, 2
    // for no server to ask.
    waitOrder(token, id, [](const Json& o) { return o["status"] == "COMPLETED"; });
    EXPECT_EQ(runProgram(cmd), 1); // already paid
    // With no devcloud on a directory there is nobody to ask.
    EXPECT_EQ(runProgram({DEVCLOUD_EXE, "pay", id, "--data", (m_dir / "elsewhere").string()}), 2);
}

} // namespace
} // namespace devcloud::test
