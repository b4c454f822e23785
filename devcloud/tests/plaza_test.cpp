/*
 * Browses a seeded gallery, claims pets from it and checks paging, quotas and ownership. The
 * helpers build on one another: page reads the public list without a token, firstOf searches those
 * pages for an id of a wanted category, and claim requests that id for a signed-in user. The
 * effects of a claim are then read back from the claim status and the pet library. A second
 * fixture repeats the paging on a much larger gallery and restarts the server to see it grow.
 */
#include "fixture.h"

#include <future>
#include <set>

namespace devcloud::test {
namespace {

class Plaza : public DevcloudTest {
protected:
    // Pages count from 1. A page past the end is still a success with no items, so the code check
    // holds there too.
    Json page(int index, int size = 50)
    {
        const Reply r = call("pet/pub/plaza/list", {{"pageIndex", index}, {"pageSize", size}});
        EXPECT_EQ(r.body["code"], 0) << r.raw;
        return r.body["data"];
    }

    // The first listed item of a category.
    std::string firstOf(const std::string& category, int skip = 0)
    {
        // Three pages of 50 are enough for the default gallery of 132 items.
        for (int p = 1; p <= 3; ++p) {
            const Json items = page(p)["items"];
            for (const auto& item : items) {
                // The category is tested first, so only matching items use up skip. With skip 1,
                // the first match lowers it to 0 and the second match is returned.
                if (item["category"] == category && skip-- == 0) {
                    return item["id"];
                }
            }
        }
        // Too few matches give an empty id.
        return {};
    }

    Json claim(const std::string& token, const std::string& id)
    {
        return call("pet/kh/plaza/claim", {{"id", id}}, token).body;
    }
};

TEST_F(Plaza, PagesCoverTheSeededGalleryOnce)
{
    std::set<std::string> ids;
    std::map<std::string, int> categories;
    // The largest value lets the first item pass; from then on no item may be newer than the one
    // before it, though equal times are allowed.
    std::int64_t previous = INT64_MAX;
    std::vector<std::size_t> sizes;
    for (int p = 1; p <= 4; ++p) {
        const Json data = page(p);
        EXPECT_EQ(data["total"], m_settings.plazaSeedCount);
        EXPECT_EQ(data["pageIndex"], p);
        sizes.push_back(data["items"].size());
        for (const auto& item : data["items"]) {
            // insert reports false for an id already seen, on this page or an earlier one.
            EXPECT_TRUE(ids.insert(item["id"].get<std::string>()).second) << item["id"];
            EXPECT_LE(item["publishedAt"].get<std::int64_t>(), previous);
            previous = item["publishedAt"];
            const std::string c = item["category"];
            ++categories[c == "cat" || c == "dog" ? c : "other"];
            EXPECT_FALSE(item["name"].get<std::string>().empty());
        }
    }
    // 50 + 50 + 32 makes the 132 seeded items, and the fourth page is empty.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 32, 0}));
    EXPECT_GE(categories["cat"], 40);
    EXPECT_GE(categories["dog"], 40);
    EXPECT_GE(categories["other"], 20);

    // Covers are real pictures, made on first request.
    const Reply cover = get(page(1)["items"][0]["coverUrl"]);
    EXPECT_EQ(cover.status, 200);
    // A PNG file starts with one non-text byte followed by these three letters, hence the offset
    // of 1.
    EXPECT_EQ(cover.raw.substr(1, 3), "PNG");
}

TEST_F(Plaza, DetailNeedsSignInAndHidesPrivateFields)
{
    const std::string id = firstOf("dog");
    // Without a token the refusal is a number, unlike the string codes further down.
    EXPECT_EQ(call("pet/kh/plaza/detail", {{"id", id}}).body["code"], 30202);
    const std::string token = signUp("alice");
    const Reply r = call("pet/kh/plaza/detail", {{"id", id}}, token);
    ASSERT_EQ(r.body["code"], 0) << r.raw;
    const Json& item = r.body["data"]["item"];
    EXPECT_EQ(item["id"], id);
    EXPECT_EQ(item["species"], "dog");
    ASSERT_EQ(item["actions"].size(), 17U);
    // These keys would tie the public item to an account, an order or stored data, so none may
    // appear in the reply.
    for (const auto& key : {"uid", "userId", "user_id", "petId", "orderId", "objectKey", "sourceUid", "look"}) {
        EXPECT_FALSE(item.contains(key)) << key;
    }
    const Reply clip = get(item["actions"][0]["url"]);
    EXPECT_EQ(clip.status, 200);
    EXPECT_EQ(clip.contentType, "video/mp4");

    EXPECT_EQ(call("pet/kh/plaza/detail", {{"id", "plz_9999"}}, token).body["code"], "PLAZA_ITEM_NOT_FOUND");
    EXPECT_EQ(admin("/admin/plaza/takedown", {{"id", id}}).body["removed"], true);
    // An item taken down answers differently from an id that never existed, for detail and claim
    // alike, and it leaves the list total.
    EXPECT_EQ(call("pet/kh/plaza/detail", {{"id", id}}, token).body["code"], "PLAZA_CONTENT_REMOVED");
    EXPECT_EQ(claim(token, id)["code"], "PLAZA_CONTENT_REMOVED");
    EXPECT_EQ(page(1)["total"], m_settings.plazaSeedCount - 1);
}

TEST_F(Plaza, ClaimsFollowQuotasAndRetriesAreIdempotent)
{
    const std::string alice = signUp("alice");
    const Json before = call("pet/kh/plaza/claimStatus", {}, alice).body["data"];
    EXPECT_EQ(before["quotas"]["cat"]["remaining"], 1);
    EXPECT_EQ(before["quotas"]["dog"]["remaining"], 1);
    EXPECT_TRUE(before["claimed"].empty());

    const std::string cat = firstOf("cat");
    const Json first = claim(alice, cat);
    ASSERT_EQ(first["code"], 0) << first.dump();
    EXPECT_EQ(first["data"]["claim"]["idempotent"], false);
    EXPECT_EQ(first["data"]["claim"]["category"], "cat");

    // The same user claiming the same item again inside the retry window gets the first claim
    // back, and no quota is spent: used is still 1 below.
    const Json retry = claim(alice, cat);
    EXPECT_EQ(retry["data"]["claim"]["idempotent"], true);
    EXPECT_EQ(retry["data"]["claim"]["claimId"], first["data"]["claim"]["claimId"]);

    // Skipping one match picks a different cat, so this is a new claim and meets the spent quota.
    EXPECT_EQ(claim(alice, firstOf("cat", 1))["code"], "CLAIM_LIMIT_REACHED");
    // The item exists, but rabbits cannot be claimed.
    EXPECT_EQ(claim(alice, firstOf("rabbit"))["code"], "INVALID_CATEGORY");
    EXPECT_EQ(claim(alice, "plz_9999")["code"], "PLAZA_ITEM_NOT_FOUND");
    // Dogs have their own quota, which the cat claim left untouched.
    EXPECT_EQ(claim(alice, firstOf("dog"))["code"], 0);

    const Json after = call("pet/kh/plaza/claimStatus", {}, alice).body["data"];
    EXPECT_EQ(after["quotas"]["cat"]["used"], 1);
    EXPECT_EQ(after["quotas"]["cat"]["remaining"], 0);
    EXPECT_EQ(after["claimed"].size(), 2U);

    // One millisecond past the window the repeat is no longer a retry. The cat quota is spent as
    // well, yet the answer is ALREADY_CLAIMED.
    m_server->clock().advance(m_settings.claimRetryWindowMs + 1);
    EXPECT_EQ(claim(alice, cat)["code"], "ALREADY_CLAIMED");
}

TEST_F(Plaza, ClaimedPetsBelongToTheirOwner)
{
    const std::string alice = signUp("alice");
    const std::string bob = signUp("bob_1");
    const Json c = claim(alice, firstOf("dog"))["data"]["claim"];

    const Json items = call("pet/kh/pet/list", {}, alice).body["data"]["items"];
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0]["sourceType"], "claim");
    EXPECT_EQ(items[0]["claimId"], c["claimId"]);

    const Reply mine = call("pet/kh/pet/detail", {{"petId", c["petId"]}}, alice);
    ASSERT_EQ(mine.body["code"], 0) << mine.raw;
    EXPECT_EQ(mine.body["data"]["item"]["claimId"], c["claimId"]);
    EXPECT_EQ(mine.body["data"]["item"]["actions"].size(), 17U);
    // To another user the pet looks as if it did not exist; the rename below answers the same way.
    EXPECT_EQ(call("pet/kh/pet/detail", {{"petId", c["petId"]}}, bob).body["code"], "PET_NOT_FOUND");

    // A claimed pet is named by its claimId, where a generated one uses its orderId.
    const Json rename = {{"petId", c["petId"]}, {"claimId", c["claimId"]}, {"sourceType", "claim"}, {"name", "阿福"}};
    EXPECT_EQ(call("pet/kh/pet/rename", rename, bob).body["code"], "PET_NOT_FOUND");
    EXPECT_EQ(call("pet/kh/pet/rename", rename, alice).body["code"], 0);
    EXPECT_EQ(call("pet/kh/pet/list", {}, alice).body["data"]["items"][0]["pet"]["name"], "阿福");
    EXPECT_TRUE(call("pet/kh/plaza/claimStatus", {}, bob).body["data"]["claimed"].empty());
}

TEST_F(Plaza, ConcurrentClaimsCannotOverspendTheQuota)
{
    const std::string alice = signUp("alice");
    std::vector<std::future<Json>> calls;
    for (int i = 0; i < 6; ++i) {
        // Six different cats, so no call can pass as a retry of another. The ids are looked up
        // here, before their threads start.
        const std::string id = firstOf("cat", i);
        // The async policy gives each call its own thread; a deferred one would run only at get,
        // one after another. The strings are captured by copy because id ends with this loop pass.
        calls.push_back(std::async(std::launch::async, [this, alice, id] { return claim(alice, id); }));
    }
    int granted = 0;
    for (auto& f : calls) {
        const Json r = f.get();
        granted += r["code"] == 0 ? 1 : 0;
        if (r["code"] != 0) {
            EXPECT_EQ(r["code"], "CLAIM_LIMIT_REACHED");
        }
    }
    // Which call wins is left open; exactly one must.
    EXPECT_EQ(granted, 1);
}

// A large gallery from --plaza-size: every page is whole and newest first, the last page ends
// the list, and restarting with a larger size grows the same gallery instead of reseeding it.
class LargePlaza : public Plaza {
protected:
    void tune(Settings& s) override
    {
        // Goes through the real command line parser, so the flag itself is tested. Only the two
        // plaza settings are copied; the rest stay as the fixture made them.
        const CommandLine cl = parseCommandLine({"--data", m_dir.string(), "--plaza-size", "10000"});
        s.plazaSeedCount = cl.settings.plazaSeedCount;
        s.plazaTopUp = cl.settings.plazaTopUp;
    }

    // Keeps the list order, so comparing two results compares the order as well.
    std::vector<std::string> ids(const Json& data)
    {
        std::vector<std::string> out;
        for (const auto& item : data["items"]) {
            out.push_back(item["id"]);
        }
        return out;
    }
};

TEST_F(LargePlaza, PagesToTheEndAndGrowsOnRestart)
{
    const Json first = page(1);
    EXPECT_EQ(first["total"], 10000);
    const Json before = page(199);
    // 10000 items at 50 a page end exactly on page 200, which leaves page 201 empty.
    const Json last = page(200);
    ASSERT_EQ(last["items"].size(), 50U);
    EXPECT_EQ(page(201)["items"].size(), 0U);
    // Checks the order across the page border: the last item of page 199 is no older than the
    // first of page 200.
    EXPECT_GE(before["items"].back()["publishedAt"].get<std::int64_t>(),
              last["items"].front()["publishedAt"].get<std::int64_t>());
    EXPECT_EQ(last["items"].back()["id"], "plz_10000");
    std::set<std::string> unique;
    for (const Json& data : {first, before, last}) {
        for (const auto& id : ids(data)) {
            EXPECT_TRUE(unique.insert(id).second) << id;
        }
    }

    // The 50 extra items fill page 201. Pages 1 and 200 must keep their ids, so growth happens at
    // the old end of the list.
    m_settings.plazaSeedCount = 10050;
    restart();
    EXPECT_EQ(page(1)["total"], 10050);
    EXPECT_EQ(ids(page(1)), ids(first));
    EXPECT_EQ(ids(page(200)), ids(last));
    EXPECT_EQ(page(201)["items"].back()["id"], "plz_10050");

    m_settings.plazaSeedCount = 10; // never shrinks
    restart();
    EXPECT_EQ(page(1)["total"], 10050);
}

} // namespace
} // namespace devcloud::test
