// The public plaza: a seeded gallery, its details and free claims.
#include "cloud.h"

#include <algorithm>
#include <array>
#include <random>
#include <regex>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// `category` picks the name and breed lists and decides whether a pet can be claimed; `look` gets
// a palette number appended to form the stored look, such as "cat-2".
struct Kind {
    const char* category; // as stored and sent
    const char* look;     // portrait shape
};

// Eleven slots: five cats, four dogs, two other pets.
constexpr std::array<Kind, 11> kKinds = {{{"cat", "cat"},
                                          {"dog", "dog"},
                                          {"cat", "cat"},
                                          {"dog", "dog"},
                                          {"cat", "cat"},
                                          {"rabbit", "rabbit"},
                                          {"cat", "cat"},
                                          {"dog", "dog"},
                                          {"cat", "cat"},
                                          {"dog", "dog"},
                                          {"hamster", "hamster"}}};

const std::vector<std::string> kCatNames = {"咪咪", "橘子", "奶糖", "布丁", "年糕", "团子", "芝麻", "可乐",
                                            "雪球", "豆豆", "麻薯", "小鱼干", "煤球", "花卷", "汤圆", "栗子"};
const std::vector<std::string> kDogNames = {"旺财", "豆包", "球球", "可可", "阿黄", "小白", "黑豆", "奥利奥",
                                            "土豆", "饺子", "馒头", "大福", "来福", "皮蛋"};
const std::vector<std::string> kOtherNames = {"雪团", "跳跳", "棉花糖", "仓仓", "瓜子", "啾啾", "毛毛"};
const std::vector<std::string> kCatBreeds = {"英短", "橘猫", "布偶", "美短", "狸花猫", "暹罗"};
const std::vector<std::string> kDogBreeds = {"柯基", "柴犬", "金毛", "泰迪", "边牧", "萨摩耶"};
const std::vector<std::string> kAges = {"3个月", "8个月", "1岁", "2岁", "3岁", "5岁", "7岁"};
const std::vector<std::string> kPersonalities
    = {"粘人精，喜欢蹭手", "高冷但会偷偷看你", "贪吃，听到零食袋就跑来", "活泼好动，精力旺盛",
       "胆小温柔，需要慢慢熟悉", "爱睡觉，一天睡十八个小时", "好奇心强，什么都要闻一闻"};
const std::vector<std::string> kPublishers = {"晴天", "阿槿", "小满", "木木", "七七", "大橙子"};

// `v` must not be empty: size() - 1 would wrap round to a huge index. Each call advances `rng`, so
// adding, removing or reordering calls in seedPlaza changes every pet rolled afterwards, and so
// does changing the length of a list.
template <class T>
const T& pick(const std::vector<T>& v, std::mt19937& rng)
{
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

// Shared by plazaDetail and plazaClaim, so the `claimable` flag shown to a user agrees with what a
// claim accepts. claimStatus and its quotas name the same two categories separately.
bool claimableCategory(const std::string& c)
{
    return c == "cat" || c == "dog";
}

} // namespace

// Fills an empty gallery, or grows one when plazaTopUp is set. With 100 items and a plazaSeedCount
// of 150, the loop rolls all 150 but inserts only numbers 101 to 150.
void Cloud::seedPlaza()
{
    // Held until the method returns, so the count below still holds when the rows are inserted.
    auto lock = m_db.lock();
    std::int64_t existing = 0;
    {
        auto st = m_db.prepare("SELECT COUNT(*) FROM plaza_items");
        st.step();
        existing = st.i64(0);
    }
    // An existing gallery is kept as it is, unless asked to grow to a size (only ever grown).
    if (existing > 0 && (!m_settings.plazaTopUp || existing >= m_settings.plazaSeedCount)) {
        return;
    }
    // Fixed dice, so every fresh data directory gets the same gallery; items already there are
    // rolled again and skipped, so a grown gallery continues the same sequence.
    std::mt19937 rng(7);
    // Item 0 is dated near `base` and each later item further back, so a fresh gallery looks as if
    // it had been published over time up to now.
    std::int64_t base = m_clock.nowMs();
    if (existing > 0) {
        auto st = m_db.prepare("SELECT MAX(published_at) FROM plaza_items");
        st.step();
        // The newest item lies up to ten minutes (600'000 ms) before the base it was seeded with.
        // Adding those ten minutes gives a base no earlier than the first one and at most ten
        // minutes later, so added items still sort behind the seeded ones.
        base = st.i64(0) + 600'000;
    }
    // The inserts are committed together after the loop. A half-filled gallery would count as
    // existing on the next call and be kept as it is.
    Database::Transaction tx(m_db);
    for (int i = 0; i < m_settings.plazaSeedCount; ++i) {
        const Kind& kind = kKinds[static_cast<std::size_t>(i) % kKinds.size()];
        const std::string category = kind.category;
        // Yields 0 to 5, a single digit as the pattern in ensurePlazaMedia demands. For i = 13 the
        // slot is 13 % 11 = 2, a cat, and the palette (1 + 13) % 6 = 2, giving "cat-2".
        const int palette = (i / static_cast<int>(kKinds.size()) + i) % 6;
        const std::string look = std::string(kind.look) + "-" + std::to_string(palette);
        const std::string name = category == "cat"   ? pick(kCatNames, rng)
                                 : category == "dog" ? pick(kDogNames, rng)
                                                     : pick(kOtherNames, rng);
        // Rabbits and hamsters have one fixed breed and use no draw here, so the number of draws
        // per item depends on its category.
        const std::string breed = category == "cat"   ? pick(kCatBreeds, rng)
                                  : category == "dog" ? pick(kDogBreeds, rng)
                                                      : std::string(category == "rabbit" ? "垂耳兔" : "金丝熊");
        char id[24];
        std::snprintf(id, sizeof id, "plz_%04d", i + 1);
        // Items are 47 minutes apart with up to 10 minutes of jitter, so neighbours stay at least
        // 37 minutes apart and in order. The cast matters: in plain int the product would overflow
        // from i = 762 (762 * 2'820'000 is above 2'147'483'647).
        const std::int64_t publishedAt
            = base - static_cast<std::int64_t>(i) * 47 * 60'000 - std::uniform_int_distribution<int>(0, 600'000)(rng);
        // Drawn in the order the seed has always used, so a gallery stays the same pets.
        const std::string publisher = pick(kPublishers, rng);
        const int growth = std::uniform_int_distribution<int>(0, 700)(rng);
        const std::string personality = pick(kPersonalities, rng);
        const std::string age = pick(kAges, rng);
        // Skips only after every draw for this item is done, which keeps the dice in step for the
        // new ones. It relies on the rows present being the first `existing` numbers, so rows must
        // not be deleted.
        if (i < existing) {
            continue;
        }
        m_db.run("INSERT INTO plaza_items(plaza_id, name, category, breed, age, personality, health, look, "
                 "growth_points, publisher, published_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 std::string(id), name, category, breed, age, personality, "健康", look, growth, publisher,
                 publishedAt);
    }
    tx.commit();
}

std::vector<std::string> Cloud::plazaLooks() const
{
    auto lock = m_db.lock();
    // Removed items are not filtered out, so their looks are listed too.
    auto st = m_db.prepare("SELECT DISTINCT look FROM plaza_items ORDER BY look");
    std::vector<std::string> out;
    while (st.step()) {
        out.push_back(st.text(0));
    }
    return out;
}

// Makes sure one media file of a look exists, rendering it on first request. Anything that is not
// a known look, the cover or a clip of a standard action ends in a 404.
void Cloud::ensurePlazaMedia(const std::string& look, const std::string& file)
{
    // `look` and `file` become path components below, so both are checked against fixed shapes
    // before any path is built.
    static const std::regex lookShape("^(cat|dog|rabbit|hamster|bird|other)-([0-9])$");
    if (!std::regex_match(look, lookShape)) {
        throw ApiError(404, "not found", nullptr, 404);
    }
    const auto& actions = actionsFor("standard");
    const bool isCover = file == "cover.png";
    // Drops the four-character extension: "idle.mp4" gives "idle". Names of four characters or
    // fewer give an empty action, and the length test in the next condition keeps substr within
    // range for them.
    const std::string action = file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
    if (!isCover && (file.substr(file.size() >= 4 ? file.size() - 4 : 0) != ".mp4"
                     || std::find(actions.begin(), actions.end(), action) == actions.end())) {
        throw ApiError(404, "not found", nullptr, 404);
    }
    const fs::path dir = mediaDir() / "plaza" / look;
    const fs::path out = dir / file;
    if (fs::exists(out)) {
        return; // files appear atomically, so no lock is needed to see one
    }
    // Rendering happens one at a time. The second check is needed because another request may have
    // made this very file while this one waited for the mutex.
    std::lock_guard l(m_media.fileMutex());
    if (fs::exists(out)) {
        return;
    }
    fs::create_directories(dir);
    // The look's full-body picture is its master image; each file is drawn from it when first asked for.
    const fs::path master = dir / "master.png";
    // The master is written once per look and then reused by its cover and all its clips.
    if (!fs::exists(master) && !Media::writePlazaMaster(look, master)) {
        throw ApiError(404, "not found", nullptr, 404);
    }
    if (isCover) {
        m_media.renderCover(master, out);
    } else {
        m_media.renderClip(master, action, 0, out);
    }
}

// Marks the row instead of deleting it. seedPlaza can thus keep counting it, and plazaDetail and
// plazaClaim can tell a removed item from an unknown id. Returns false when no row has this id.
bool Cloud::takeDown(const std::string& plazaId)
{
    // Covers both the update and changes(), so that the count read belongs to this update.
    auto lock = m_db.lock();
    m_db.run("UPDATE plaza_items SET removed = 1 WHERE plaza_id = ?", plazaId);
    return m_db.changes() > 0;
}

Json Cloud::plazaList(const Json& data, CallContext&)
{
    std::int64_t pageIndex = 1;
    std::int64_t pageSize = 50;
    if (data.contains("pageIndex")) {
        // A value that jsonInt cannot read falls back to the default instead of failing the
        // request.
        pageIndex = jsonInt(data["pageIndex"]).value_or(1);
    }
    if (data.contains("pageSize")) {
        pageSize = jsonInt(data["pageSize"]).value_or(50);
    }
    // Out-of-range values are pulled in, not rejected, so LIMIT is at least 1 and OFFSET lies
    // between 0 and 999'999 * 100 = 99'999'900.
    pageIndex = std::clamp<std::int64_t>(pageIndex, 1, 1'000'000);
    pageSize = std::clamp<std::int64_t>(pageSize, 1, 100);
    const std::int64_t expiresAt = urlExpiry();

    Json items = Json::array();
    std::int64_t total = 0;
    {
        // One lock spans the count and the page, so `total` and the items describe the same state.
        auto lock = m_db.lock();
        auto count = m_db.prepare("SELECT COUNT(*) FROM plaza_items WHERE removed = 0");
        count.step();
        total = count.i64(0);
        // The plaza_id breaks ties between equal publication times; without it an item could turn
        // up on two pages or on none.
        auto st = m_db.prepare("SELECT plaza_id, name, category, breed, age, personality, published_at, look "
                               "FROM plaza_items WHERE removed = 0 ORDER BY published_at DESC, plaza_id "
                               "LIMIT ? OFFSET ?");
        // Pages count from 1: page 3 of size 50 skips 100 rows.
        st.bindAll(pageSize, (pageIndex - 1) * pageSize);
        while (st.step()) {
            items.push_back({{"id", st.text(0)},
                             {"name", st.text(1)},
                             {"category", st.text(2)},
                             {"species", st.text(2)},
                             {"breed", st.text(3)},
                             {"age", st.text(4)},
                             {"personality", st.text(5)},
                             {"publishedAt", st.i64(6)},
                             {"coverUrl", signUrl("plaza/" + st.text(7) + "/cover.png", expiresAt)},
                             {"coverExpiresAt", expiresAt}});
        }
    }
    // Sends back the clamped page values, which may differ from those requested.
    return okAnswer(Json{{"items", std::move(items)}, {"pageIndex", pageIndex}, {"pageSize", pageSize},
                         {"total", total}});
}

Json Cloud::plazaDetail(const Json& data, CallContext&)
{
    const std::string id = requireText(data, "id", "缺少 id");
    const std::int64_t expiresAt = urlExpiry();
    auto lock = m_db.lock();
    auto st = m_db.prepare("SELECT name, category, breed, age, personality, health, look, growth_points, publisher, "
                           "published_at, removed FROM plaza_items WHERE plaza_id = ?");
    st.bindAll(id);
    if (!st.step()) {
        throw ApiError("PLAZA_ITEM_NOT_FOUND", "该内容已下架或不存在");
    }
    // The query does not filter on `removed`, which is what allows a separate error for a known
    // item that was taken down.
    if (st.i64(10) != 0) {
        throw ApiError("PLAZA_CONTENT_REMOVED", "该内容已下架");
    }
    const std::string look = st.text(6);
    Json actions = Json::array();
    // Only names the clips; ensurePlazaMedia does the rendering, and its file check uses the same
    // action list and the same "<action>.mp4" naming.
    for (const auto& key : actionsFor("standard")) {
        actions.push_back(actionJson(key, "plaza/" + look + "/" + key + ".mp4", expiresAt));
    }
    const std::string category = st.text(1);
    // The stats are the same constants for every item; growth points come from the row.
    Json item = {{"id", id},
                 {"name", st.text(0)},
                 {"species", category},
                 {"category", category},
                 {"breed", st.text(2)},
                 {"age", st.text(3)},
                 {"personality", st.text(4)},
                 {"health", st.text(5)},
                 {"coverUrl", signUrl("plaza/" + look + "/cover.png", expiresAt)},
                 {"coverExpiresAt", expiresAt},
                 {"publishedAt", st.i64(9)},
                 {"publisherName", st.text(8)},
                 {"claimable", claimableCategory(category)},
                 {"stats", {{"intimacy", 60}, {"satiety", 70}, {"health", 100}}},
                 {"leveling", {{"growthPoints", st.i64(7)}}},
                 {"actions", std::move(actions)}};
    return okAnswer(Json{{"item", std::move(item)}});
}

Json Cloud::claimStatus(const Json&, CallContext& ctx)
{
    auto lock = m_db.lock();
    auto st = m_db.prepare(
        "SELECT plaza_id, claim_id, pet_id, category, claimed_at FROM claims WHERE uid = ? ORDER BY claimed_at");
    st.bindAll(ctx.uid);
    Json claimed = Json::array();
    int cats = 0;
    int dogs = 0;
    while (st.step()) {
        const std::string category = st.text(3);
        // Claims count by the category stored with the claim, the same column that plazaClaim
        // checks against the limit.
        cats += category == "cat" ? 1 : 0;
        dogs += category == "dog" ? 1 : 0;
        claimed.push_back({{"plazaId", st.text(0)},
                           {"claimId", st.text(1)},
                           {"petId", st.text(2)},
                           {"category", category},
                           {"claimedAt", st.i64(4)}});
    }
    const int limit = m_settings.claimLimit;
    // The limit applies to each category on its own. If it was lowered below what a user already
    // holds, say limit 1 with 2 used, `remaining` stays at 0.
    const auto quota = [limit](int used) {
        return Json{{"limit", limit}, {"used", used}, {"remaining", std::max(0, limit - used)}};
    };
    return okAnswer(Json{{"quotas", {{"cat", quota(cats)}, {"dog", quota(dogs)}}}, {"claimed", std::move(claimed)}});
}

// Gives a plaza pet to the caller. The checks run in a fixed order: unknown, removed, already
// claimed, category, limit. A repeated claim therefore succeeds even when the first one used up
// the quota.
Json Cloud::plazaClaim(const Json& data, CallContext& ctx)
{
    const std::string id = requireText(data, "id", "缺少 id");
    const std::int64_t now = m_clock.nowMs();
    // Opened before the first read, so that the checks and the insert belong to one transaction;
    // each error leaves before the commit.
    Database::Transaction tx(m_db);
    auto item = m_db.prepare("SELECT category, removed, name FROM plaza_items WHERE plaza_id = ?");
    item.bindAll(id);
    if (!item.step()) {
        throw ApiError("PLAZA_ITEM_NOT_FOUND", "该内容已下架或不存在");
    }
    if (item.i64(1) != 0) {
        throw ApiError("PLAZA_CONTENT_REMOVED", "该内容已下架");
    }
    const std::string category = item.text(0);
    const std::string name = item.text(2);

    // Shared by new and repeated claims, so a retry gets the same ids and time as the first answer
    // and differs only in `idempotent`.
    const auto answer = [&](const std::string& claimId, const std::string& petId, std::int64_t claimedAt,
                            bool idempotent) {
        return okAnswer(Json{{"claim",
                              {{"claimId", claimId},
                               {"petId", petId},
                               {"plazaId", id},
                               {"plazaItemId", id},
                               {"category", category},
                               {"claimedAt", claimedAt},
                               {"idempotent", idempotent}}},
                             {"idempotent", idempotent}});
    };

    auto prior = m_db.prepare("SELECT claim_id, pet_id, claimed_at FROM claims WHERE uid = ? AND plaza_id = ?");
    prior.bindAll(ctx.uid, id);
    if (prior.step()) {
        // A retry shortly after the claim (say, after a lost answer) is
        // answered as a success; a claim made long ago is reported as such.
        if (now - prior.i64(2) <= m_settings.claimRetryWindowMs) {
            return answer(prior.text(0), prior.text(1), prior.i64(2), true);
        }
        throw ApiError("ALREADY_CLAIMED", "你已经领取过这只宠物");
    }
    if (!claimableCategory(category)) {
        throw ApiError("INVALID_CATEGORY", "该宠物暂不支持免费领取");
    }
    // Cats and dogs have separate allowances: a used-up cat quota does not block a dog.
    auto used = m_db.prepare("SELECT COUNT(*) FROM claims WHERE uid = ? AND category = ?");
    used.bindAll(ctx.uid, category);
    used.step();
    if (used.i64(0) >= m_settings.claimLimit) {
        throw ApiError("CLAIM_LIMIT_REACHED", "免费领取额度已用完");
    }
    const std::string claimId = "clm_" + randomHex(12);
    const std::string petId = "pet_" + randomHex(12);
    // Category and name are copied into the claim, so claimStatus can count quotas from this table
    // alone.
    m_db.run("INSERT INTO claims(claim_id, uid, plaza_id, pet_id, category, pet_name, claimed_at) "
             "VALUES(?, ?, ?, ?, ?, ?, ?)",
             claimId, ctx.uid, id, petId, category, name, now);
    tx.commit();
    return answer(claimId, petId, now, false);
}

} // namespace devcloud
