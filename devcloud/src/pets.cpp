// The caller's own pets: generated ones (orders) and claimed ones (plaza).
#include "cloud.h"
#include "store.h"

#include <algorithm>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// A column that does not parse becomes an empty object, so one damaged value does not make the
// whole pet unreadable.
Json parseStored(const std::string& text)
{
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        return Json::object();
    }
}

// Case, outer spaces and hyphens are evened out first: " Plaza-Claim " becomes "plaza_claim" and
// matches. Any other text is false, which leaves petRename to decide by the ids.
bool isClaimSource(const std::string& text)
{
    std::string s = toLower(trim(text));
    std::replace(s.begin(), s.end(), '-', '_');
    return s == "claim" || s == "claimed" || s == "plaza" || s == "plaza_claim";
}

// The member order is part of the contract with kClaimQuery, because readClaim fills the struct by
// position. Swapping two text members would still compile and silently exchange their values.
struct ClaimRow {
    std::string claimId, plazaId, petId, category, petName;
    std::int64_t claimedAt = 0;
    std::string breed, age, personality, health, look;
    std::int64_t growthPoints = 0;
};

// Category and pet name come from the claim, the remaining traits from the plaza item, so a rename
// touches the caller's claim and not the shared item. The inner join drops a claim whose plaza
// item no longer exists. The trailing space lets callers append their WHERE directly.
const char* const kClaimQuery
    = "SELECT c.claim_id, c.plaza_id, c.pet_id, c.category, c.pet_name, c.claimed_at, p.breed, p.age, p.personality, "
      "p.health, p.look, p.growth_points FROM claims c JOIN plaza_items p ON p.plaza_id = c.plaza_id ";

ClaimRow readClaim(const Stmt& st)
{
    return ClaimRow{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4),  st.i64(5),
                    st.text(6), st.text(7), st.text(8), st.text(9), st.text(10), st.i64(11)};
}

} // namespace

// The link is signed without asking whether the file exists; only the size depends on the disk.
Json Cloud::actionJson(const std::string& key, const std::string& mediaKey, std::int64_t expiresAt)
{
    Json a = {{"key", key},
              {"actionKey", key},
              {"label", actionLabel(key)},
              {"url", signUrl(mediaKey, expiresAt)},
              {"fileName", key + ".mp4"},
              {"contentType", "video/mp4"},
              {"expiresAt", expiresAt}};
    std::error_code ec;
    // With the error_code overload a missing file does not throw. The entry then simply has no
    // size field.
    const auto size = fs::file_size(mediaDir() / mediaKey, ec);
    if (!ec) {
        a["size"] = static_cast<std::int64_t>(size);
    }
    return a;
}

// Both kinds of pet are read under one lock, then turned into JSON without it, since checking
// covers on disk would otherwise hold up other users of the database.
Json Cloud::petList(const Json&, CallContext& ctx)
{
    const std::int64_t expiresAt = urlExpiry();
    std::vector<std::pair<std::int64_t, Json>> rows;
    std::vector<store::OrderRow> orders;
    std::vector<ClaimRow> claims;
    {
        auto lock = m_db.lock();
        // Unpaid and cancelled orders are not pets yet; they stay out of the library.
        auto st = m_db.prepare(std::string("SELECT ") + store::kOrderColumns
                               + " FROM orders WHERE uid = ? AND status NOT IN (?, ?) ORDER BY created_at DESC");
        // Orders that are still generating or have failed pass this filter and appear with their
        // status.
        st.bindAll(ctx.uid, store::kPendingPayment, store::kCancelled);
        while (st.step()) {
            orders.push_back(store::readOrder(st));
        }
        auto cs = m_db.prepare(std::string(kClaimQuery) + "WHERE c.uid = ? ORDER BY c.claimed_at DESC");
        cs.bindAll(ctx.uid);
        while (cs.step()) {
            claims.push_back(readClaim(cs));
        }
    }
    for (const auto& o : orders) {
        // An unfinished order is dated by its creation. One created at 100 and completed at 500
        // sorts as 500, above a claim made at 300.
        const std::int64_t acquiredAt = o.completedAt.value_or(o.createdAt);
        Json row = {{"id", o.orderId},
                    {"sourceType", "generated"},
                    {"orderId", o.orderId},
                    {"petId", o.petId},
                    {"version", o.version},
                    {"status", o.status},
                    {"createdAt", o.createdAt},
                    {"acquiredAt", acquiredAt}};
        if (o.completedAt) {
            row["completedAt"] = *o.completedAt;
        }
        // A generated pet has its cover checked on disk, because an order may be listed before the
        // picture exists.
        const Json cover = coverFor("orders/" + o.orderId + "/cover.png", expiresAt);
        if (!cover.is_null()) {
            row["coverUrl"] = cover;
            row["coverExpiresAt"] = expiresAt;
        }
        row["isCurrent"] = false;
        row["pet"] = petSummary(o.petId, o.petName, o.category, o.age, o.personality, o.version);
        rows.emplace_back(acquiredAt, std::move(row));
    }
    for (const auto& c : claims) {
        // Claims carry no version of their own and are answered as "standard". Their cover belongs
        // to the plaza look, so claims with the same look share one file, and the link is signed
        // without a check on disk.
        Json row = {{"id", c.claimId},
                    {"sourceType", "claim"},
                    {"claimId", c.claimId},
                    {"plazaId", c.plazaId},
                    {"petId", c.petId},
                    {"version", "standard"},
                    {"claimedAt", c.claimedAt},
                    {"acquiredAt", c.claimedAt},
                    {"coverUrl", signUrl("plaza/" + c.look + "/cover.png", expiresAt)},
                    {"coverExpiresAt", expiresAt},
                    {"isCurrent", false},
                    {"pet", petSummary(c.petId, c.petName, c.category, c.age, c.personality, "standard")}};
        rows.emplace_back(c.claimedAt, std::move(row));
    }
    // The merged list needs its own sort, since the orders arrived by creation time and not by
    // acquiredAt. Newest comes first. The stable sort keeps an order ahead of a claim with the
    // same time, because orders were added first.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Json items = Json::array();
    for (auto& r : rows) {
        items.push_back(std::move(r.second));
    }
    // The size has to be read before the next line moves the items away.
    const auto total = static_cast<std::int64_t>(items.size());
    return okAnswer(Json{{"items", std::move(items)}, {"total", total}});
}

// An order id selects the generated pet and the call ends there, with no fallback to claims.
// Without one, the pet id is looked up among the caller's claims.
Json Cloud::petDetail(const Json& data, CallContext& ctx)
{
    const std::string petId = requireText(data, "petId", "缺少 petId");
    const std::string orderId = trim(jsonTextAt(data, "orderId"));
    const std::int64_t expiresAt = urlExpiry();

    if (!orderId.empty()) {
        const auto o = store::loadOrder(m_db, orderId);
        // Order and pet id must belong together, and the order must be one that petList would
        // show. Each mismatch gives the same answer, so the caller cannot tell which condition
        // failed.
        if (!o || o->uid != ctx.uid || o->petId != petId || o->status == store::kPendingPayment
            || o->status == store::kCancelled) {
            throw ApiError("PET_NOT_FOUND", "宠物不存在");
        }
        Json actions = Json::array();
        {
            std::map<std::string, std::pair<std::string, std::string>> clips; // key -> file, task
            {
                auto lock = m_db.lock();
                auto st = m_db.prepare("SELECT action_key, file, task_id FROM clips WHERE order_id = ?");
                st.bindAll(orderId);
                while (st.step()) {
                    clips[st.text(0)] = {st.text(1), st.optText(2).value_or("")};
                }
            }
            // Actions follow the list for the version, and those without a clip are skipped. An
            // order that is still generating thus shows only what is ready.
            for (const auto& key : actionsFor(o->version)) {
                const auto it = clips.find(key);
                if (it == clips.end()) {
                    continue;
                }
                Json a = actionJson(key, "orders/" + orderId + "/" + it->second.first, expiresAt);
                // The id is present only when the current clip came from a regeneration task; an
                // original clip has a null task_id and gets no such field.
                if (!it->second.second.empty()) {
                    a["regenerationId"] = it->second.second;
                }
                actions.push_back(std::move(a));
            }
        }
        // Here id is the pet id, while in petList the id of a generated pet is the order id.
        // Orders store neither breed nor health, so both are fixed values.
        Json item = {{"id", o->petId},
                     {"petId", o->petId},
                     {"sourceType", "generated"},
                     {"orderId", o->orderId},
                     {"status", o->status},
                     {"name", o->petName},
                     {"species", o->category},
                     {"category", o->category},
                     {"breed", ""},
                     {"age", o->age},
                     {"personality", o->personality},
                     {"health", "健康"},
                     {"version", o->version},
                     {"createdAt", o->createdAt},
                     {"acquiredAt", o->completedAt.value_or(o->createdAt)}};
        if (o->completedAt) {
            item["completedAt"] = *o->completedAt;
        }
        const Json cover = coverFor("orders/" + o->orderId + "/cover.png", expiresAt);
        if (!cover.is_null()) {
            item["coverUrl"] = cover;
            item["coverExpiresAt"] = expiresAt;
        }
        item["profile"] = {{"name", o->petName},
                           {"category", o->category},
                           {"age", o->age},
                           {"personality", o->personality}};
        item["stats"] = parseStored(o->stats);
        item["leveling"] = parseStored(o->leveling);
        item["actions"] = std::move(actions);
        // The quota is included whatever the status, but regenerateAction accepts new tasks only
        // once the order is completed.
        item["regeneration"] = regenerationSummary(o->orderId, o->version);
        return okAnswer(Json{{"item", std::move(item)}});
    }

    std::optional<ClaimRow> claim;
    {
        auto lock = m_db.lock();
        auto st = m_db.prepare(std::string(kClaimQuery) + "WHERE c.pet_id = ? AND c.uid = ?");
        // The uid is part of the query, so another user's claim looks the same as one that does
        // not exist.
        st.bindAll(petId, ctx.uid);
        if (st.step()) {
            claim = readClaim(st);
        }
    }
    if (!claim) {
        throw ApiError("PET_NOT_FOUND", "宠物不存在");
    }
    Json actions = Json::array();
    // The full standard list is returned, without the skipping done for orders. An action whose
    // file is missing still has an entry with a link, but no size.
    for (const auto& key : actionsFor("standard")) {
        actions.push_back(actionJson(key, "plaza/" + claim->look + "/" + key + ".mp4", expiresAt));
    }
    // The stats are the same constants for each claimed pet. Only growthPoints is read from the
    // plaza item.
    Json item = {{"id", claim->petId},
                 {"petId", claim->petId},
                 {"sourceType", "claim"},
                 {"claimId", claim->claimId},
                 {"plazaId", claim->plazaId},
                 {"name", claim->petName},
                 {"species", claim->category},
                 {"category", claim->category},
                 {"breed", claim->breed},
                 {"age", claim->age},
                 {"personality", claim->personality},
                 {"health", claim->health},
                 {"version", "standard"},
                 {"claimedAt", claim->claimedAt},
                 {"acquiredAt", claim->claimedAt},
                 {"coverUrl", signUrl("plaza/" + claim->look + "/cover.png", expiresAt)},
                 {"coverExpiresAt", expiresAt},
                 {"profile",
                  {{"name", claim->petName},
                   {"category", claim->category},
                   {"breed", claim->breed},
                   {"age", claim->age},
                   {"personality", claim->personality}}},
                 {"stats", {{"intimacy", 60}, {"satiety", 70}, {"health", 100}}},
                 {"leveling", {{"growthPoints", claim->growthPoints}}},
                 {"actions", std::move(actions)}};
    return okAnswer(Json{{"item", std::move(item)}});
}

Json Cloud::petRename(const Json& data, CallContext& ctx)
{
    const std::string petId = requireText(data, "petId", "缺少 petId");
    const std::string name = trim(jsonTextAt(data, "name"));
    if (name.empty()) {
        throw ApiError("INVALID_ARGUMENT", "宠物名字不能为空");
    }
    // The limit is the one orderCreate applies, counted in characters after trimming: 20 pass, 21
    // are refused.
    if (utf8Length(name) > 20) {
        throw ApiError("INVALID_ARGUMENT", "宠物名字不能超过 20 个字");
    }
    const std::string orderId = trim(jsonTextAt(data, "orderId"));
    const std::string claimId = trim(jsonTextAt(data, "claimId"));
    // An explicit claim source wins. Otherwise the ids decide: a claim id alone means a claim,
    // while both ids, or neither, go to the orders. A sourceType of "generated" with only a claim
    // id therefore still renames the claim.
    const bool claimed = isClaimSource(jsonTextAt(data, "sourceType")) || (orderId.empty() && !claimId.empty());
    // Held until changes() has been read, so that the count belongs to this update and not to a
    // write from another thread.
    auto lock = m_db.lock();
    if (claimed) {
        // The WHERE clause does the ownership check: row id, pet id and uid must all match, or no
        // row changes and the caller gets PET_NOT_FOUND below.
        m_db.run("UPDATE claims SET pet_name = ? WHERE claim_id = ? AND pet_id = ? AND uid = ?", name, claimId, petId,
                 ctx.uid);
    } else {
        m_db.run("UPDATE orders SET pet_name = ? WHERE order_id = ? AND pet_id = ? AND uid = ?", name, orderId, petId,
                 ctx.uid);
    }
    if (m_db.changes() == 0) {
        throw ApiError("PET_NOT_FOUND", "宠物不存在");
    }
    return okAnswer(Json{{"pet", {{"id", petId}, {"petId", petId}, {"name", name}}}, {"name", name}});
}

} // namespace devcloud
