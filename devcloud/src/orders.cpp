// Orders: creation, payment, status with generation progress, regeneration.
#include "cloud.h"
#include "qr_png.h"
#include "store.h"

#include <algorithm>
#include <cmath>

namespace devcloud {

namespace fs = std::filesystem;

namespace store {

// readOrder fetches these by position, 0 to 25, so a column added, removed or moved here needs the
// same change there.
const char* const kOrderColumns
    = "order_id, uid, client_request_id, pet_id, version, status, amount, pet_name, category, age, personality, "
      "avatar, images, stats, leveling, created_at, expires_at, out_trade_no, provider, paid_at, gen_started_at, "
      "gen_fail_planned, completed_at, failure_code, failure_msg, cutout";

// Expects a statement standing on a row whose first columns are kOrderColumns. Columns read with
// optText or optI64 may be NULL and stay empty in the row until their step of the order is
// reached.
OrderRow readOrder(const Stmt& st)
{
    OrderRow o;
    o.orderId = st.text(0);
    o.uid = st.text(1);
    o.clientRequestId = st.text(2);
    o.petId = st.text(3);
    o.version = st.text(4);
    o.status = st.text(5);
    o.amount = st.i64(6);
    o.petName = st.text(7);
    o.category = st.text(8);
    o.age = st.text(9);
    o.personality = st.text(10);
    o.avatar = st.optText(11);
    o.images = st.text(12);
    o.stats = st.text(13);
    o.leveling = st.text(14);
    o.createdAt = st.i64(15);
    o.expiresAt = st.i64(16);
    o.outTradeNo = st.optText(17);
    o.provider = st.optText(18);
    o.paidAt = st.optI64(19);
    o.genStartedAt = st.optI64(20);
    o.genFailPlanned = st.i64(21) != 0;
    o.completedAt = st.optI64(22);
    o.failureCode = st.optText(23);
    o.failureMsg = st.optText(24);
    o.cutout = st.optText(25);
    return o;
}

std::optional<OrderRow> loadOrder(Database& db, const std::string& orderId)
{
    auto lock = db.lock();
    auto st = db.prepare(std::string("SELECT ") + kOrderColumns + " FROM orders WHERE order_id = ?");
    st.bindAll(orderId);
    if (!st.step()) {
        return std::nullopt;
    }
    return readOrder(st);
}

// Reads and updates in one transaction, so the status that was checked is the one that gets
// replaced. The early returns leave before the commit, having written nothing.
PayResult markOrderPaid(Database& db, const std::string& orderId, std::int64_t now)
{
    Database::Transaction tx(db);
    auto st = db.prepare("SELECT status, expires_at FROM orders WHERE order_id = ?");
    st.bindAll(orderId);
    if (!st.step()) {
        return PayResult::NotFound;
    }
    const std::string status = st.text(0);
    const std::int64_t expiresAt = st.i64(1);
    // The expiry moment itself is already too late: with expires_at 1000 and now 1000 the answer
    // is Expired. A cancelled order gives the same answer whatever its expiry.
    if (status == kCancelled || (status == kPendingPayment && expiresAt <= now)) {
        return PayResult::Expired;
    }
    // A second payment notice for a paid order ends here, so paid_at keeps the first time.
    if (status != kPendingPayment) {
        return PayResult::NotPayable;
    }
    db.run("UPDATE orders SET status = ?, paid_at = ? WHERE order_id = ?", kPaid, now, orderId);
    tx.commit();
    return PayResult::Paid;
}

} // namespace store

namespace {

// Text that does not parse gives the fallback, so one bad column does not fail the whole order
// answer.
Json parseStored(const std::string& text, Json fallback)
{
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

// A small JSON object from the client, kept as given (stats, leveling).
std::string smallObject(const Json& data, const char* key)
{
    // A missing member or one of another type is stored as an empty object, not refused.
    const auto it = data.find(key);
    if (it == data.end() || !it->is_object()) {
        return "{}";
    }
    std::string dumped = it->dump();
    // Counts the bytes of the re-serialised object, so whitespace the client sent does not matter
    // but multi-byte characters weigh more.
    if (dumped.size() > 4096) {
        throw ApiError("INVALID_ARGUMENT", std::string(key) + " 过大");
    }
    return dumped;
}

// The limit applies after trimming. An empty result is returned as it is; orderCreate refuses it
// for the name but accepts it for age and personality.
std::string boundedText(const Json& obj, const char* key, std::size_t maxChars, const char* what)
{
    std::string v = trim(jsonTextAt(obj, key));
    if (utf8Length(v) > maxChars) {
        throw ApiError("INVALID_ARGUMENT", std::string(what) + "过长");
    }
    return v;
}

// The task id goes out under two names, and a task that has not ended reports completedAt 0.
// regenerateAction builds the same object by hand for a new task, so the two must keep the same
// members.
Json taskJson(const Stmt& st, int c)
{
    // Columns from c: task_id, action_key, status, created_at, updated_at, completed_at
    Json t = {{"regenerationId", st.text(c)},
              {"taskId", st.text(c)},
              {"actionKey", st.text(c + 1)},
              {"status", st.text(c + 2)},
              {"createdAt", st.i64(c + 3)},
              {"updatedAt", st.i64(c + 4)},
              {"completedAt", st.optI64(c + 5).value_or(0)}};
    return t;
}

} // namespace

// Gives a JSON null when the file is not there yet, which orderJson takes as the sign to leave the
// cover members out. The error code keeps a failing file check from throwing.
Json Cloud::coverFor(const std::string& mediaKey, std::int64_t expiresAt)
{
    std::error_code ec;
    if (!fs::is_regular_file(mediaDir() / mediaKey, ec)) {
        return nullptr;
    }
    return signUrl(mediaKey, expiresAt);
}

// Works out the quota from the task rows each time instead of keeping a counter, so a task that
// changes status changes the quota with it. regenerateAction relies on this for its check.
Json Cloud::regenerationSummary(const std::string& orderId, const std::string& version)
{
    const int limit = version == "pro" ? m_settings.proRegenerations : m_settings.standardRegenerations;
    auto lock = m_db.lock();
    // Oldest first, with the task id settling equal times, so the lists keep a stable order
    // between calls.
    auto st = m_db.prepare("SELECT task_id, action_key, status, created_at, updated_at, completed_at FROM regen_tasks "
                           "WHERE order_id = ? ORDER BY created_at, task_id");
    st.bindAll(orderId);
    Json active = Json::array();
    Json recent = Json::array();
    int used = 0;
    int inProgress = 0;
    while (st.step()) {
        const std::string status = st.text(2);
        Json t = taskJson(st, 0);
        // Unfinished tasks hold a place in the quota already, otherwise several could be started
        // against the last one.
        if (status == "PENDING" || status == "RUNNING") {
            ++inProgress;
            active.push_back(std::move(t));
        } else {
            // Failed tasks give their quota back.
            used += status == "SUCCEEDED" ? 1 : 0;
            recent.push_back(std::move(t));
        }
    }
    constexpr std::size_t kRecent = 20;
    // The rows came oldest first, so the cut takes the front: of 23 ended tasks the first 3 go.
    // `used` was counted before this and is not affected.
    if (recent.size() > kRecent) {
        recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(recent.size() - kRecent));
    }
    // With a limit of 3 and one task succeeded, one running and one failed, used is 1, inProgress
    // 1 and remaining 1. The floor of 0 matters when the limit is set below what an order has
    // already used.
    return Json{{"eligible", limit > 0},
                {"limit", limit},
                {"used", used},
                {"inProgress", inProgress},
                {"remaining", std::max(0, limit - used - inProgress)},
                {"activeTasks", active},
                {"recentTasks", recent}};
}

// Builds the client's whole view of an order from its row, its clips and its tasks. It does not
// check who is asking: the callers in this file first match the order to ctx.uid. The database
// lock is taken separately for each query, so a clip finished in between can already show.
Json Cloud::orderJson(const std::string& orderId, std::int64_t now)
{
    const auto row = store::loadOrder(m_db, orderId);
    if (!row) {
        throw ApiError("ORDER_NOT_FOUND", "订单不存在");
    }
    const store::OrderRow& o = *row;
    const auto& actions = actionsFor(o.version);
    const int total = static_cast<int>(actions.size());

    Json j = {{"orderId", o.orderId},
              {"petId", o.petId},
              {"clientRequestId", o.clientRequestId},
              {"version", o.version},
              {"status", o.status},
              {"paymentRequired", o.status == store::kPendingPayment},
              {"amount", o.amount},
              {"totalFee", o.amount},
              {"currency", "CNY"},
              {"createdAt", o.createdAt},
              {"expiresAt", o.expiresAt},
              {"paidAt", o.paidAt.value_or(0)},
              {"completedAt", o.completedAt.value_or(0)}};

    // Generation progress. The stages follow the clock over the configured
    // generation time; the clip count follows the clips actually rendered.
    int done = 0;
    {
        auto lock = m_db.lock();
        // Rows that carry a task id are left out, so only clips of the first generation count as
        // progress.
        auto st = m_db.prepare("SELECT COUNT(*) FROM clips WHERE order_id = ? AND task_id IS NULL");
        st.bindAll(o.orderId);
        // COUNT(*) yields a row even when nothing matches, so the result of step() needs no test.
        st.step();
        done = static_cast<int>(st.i64(0));
    }
    std::string stage = "PREPARE";
    int completed = 0;
    if (o.status == store::kCompleted) {
        stage = "DONE";
        completed = total;
    } else if (o.status == store::kGenerating && o.genStartedAt) {
        // f is the elapsed share of the generation time. A time of zero or less skips the division
        // and counts as elapsed, and the clamp keeps a start later than `now` at 0.
        const double f = m_settings.generationMs <= 0
                             ? 1.0
                             : std::clamp(static_cast<double>(now - *o.genStartedAt)
                                              / static_cast<double>(m_settings.generationMs),
                                          0.0, 1.0);
        if (f < 0.10) {
            stage = "PREPARE";
        } else if (f < 0.30 || !o.cutout) {
            // The clips are drawn from the master image: no further until it exists.
            stage = "POLL_MASTER_IMAGE";
        } else if (f < 0.45) {
            stage = "SUBMIT_VIDEOS";
        } else {
            stage = "POLL_VIDEOS";
            // The last 55% of the time is spread over the clips, and the smaller of the two counts
            // is shown. With 20 actions and f = 0.8, byTime is floor(20 * 0.35 / 0.55) = 12: 7
            // rendered clips show as 7, while 15 show as 12.
            const int byTime = static_cast<int>(std::floor(total * (f - 0.45) / 0.55));
            completed = std::min(done, byTime);
        }
    } else if (o.status == store::kGenerationFailed) {
        stage = "FAILED";
        completed = std::min(done, total);
    }
    // Unpaid and cancelled orders carry no stage. A paid order whose generation has not started
    // falls through the branches above and reports PREPARE with 0 completed.
    if (o.status != store::kPendingPayment && o.status != store::kCancelled) {
        j["stage"] = stage;
        j["progress"] = {{"stage", stage}, {"completed", completed}, {"total", total}};
    }
    if (o.cutout) {
        j["cutout"] = *o.cutout;
    }
    if (o.failureCode) {
        j["failure"] = {{"code", *o.failureCode}, {"message", o.failureMsg.value_or("")}};
    }
    j["pet"] = petSummary(o.petId, o.petName, o.category, o.age, o.personality, o.version);
    // The fallbacks keep the type the client expects: an array for images, objects for the other
    // two.
    j["images"] = parseStored(o.images, Json::array());
    j["stats"] = parseStored(o.stats, Json::object());
    j["leveling"] = parseStored(o.leveling, Json::object());

    // One expiry serves the cover and every clip, so a client can renew all links of an answer
    // together.
    const std::int64_t expiresAt = urlExpiry();
    const Json cover = coverFor("orders/" + o.orderId + "/cover.png", expiresAt);
    if (!cover.is_null()) {
        j["coverUrl"] = cover;
        j["coverExpiresAt"] = expiresAt;
    }
    if (o.status == store::kCompleted) {
        // Keyed by action, so each action gets at most one clip in the answer.
        std::map<std::string, std::pair<std::string, std::int64_t>> clips;
        {
            auto lock = m_db.lock();
            auto st = m_db.prepare("SELECT action_key, file, size FROM clips WHERE order_id = ?");
            st.bindAll(o.orderId);
            while (st.step()) {
                clips[st.text(0)] = {st.text(1), st.i64(2)};
            }
        }
        Json artifacts = Json::array();
        // Walks the version's actions rather than the map: the list keeps that order, and clips of
        // actions outside the version are not shown. An action without a clip row is skipped, so
        // there can be fewer artifacts than `total`.
        for (const auto& key : actions) {
            const auto it = clips.find(key);
            if (it == clips.end()) {
                continue;
            }
            // The URL uses the stored file name, while fileName is made from the action key and
            // does not change if the stored file does.
            artifacts.push_back({{"actionKey", key},
                                 {"label", actionLabel(key)},
                                 {"url", signUrl("orders/" + o.orderId + "/" + it->second.first, expiresAt)},
                                 {"fileName", key + ".mp4"},
                                 {"contentType", "video/mp4"},
                                 {"size", it->second.second},
                                 {"expiresAt", expiresAt}});
        }
        j["artifacts"] = std::move(artifacts);
        j["regeneration"] = regenerationSummary(o.orderId, o.version);
    }
    return j;
}

// Looks for an earlier order with the same request id, then checks the input, then inserts. A
// retry is therefore answered before its other members are looked at, even if they differ from the
// first time.
Json Cloud::orderCreate(const Json& data, CallContext& ctx)
{
    const std::string requestId = requireText(data, "clientRequestId", "缺少 clientRequestId");
    if (requestId.size() > 128) {
        throw ApiError("INVALID_ARGUMENT", "clientRequestId 过长");
    }
    const std::int64_t now = m_clock.nowMs();
    // Used twice: before the checks, and again when the insert finds the pair taken. The uid is
    // part of the lookup, so two users may send the same request id without meeting each other's
    // orders.
    const auto existing = [&]() -> std::optional<std::string> {
        auto lock = m_db.lock();
        auto st = m_db.prepare("SELECT order_id FROM orders WHERE uid = ? AND client_request_id = ?");
        st.bindAll(ctx.uid, requestId);
        return st.step() ? std::optional(st.text(0)) : std::nullopt;
    };
    // The same request id always answers the order it first made.
    if (const auto id = existing()) {
        Json answer = okAnswer(Json{{"order", orderJson(*id, now)}, {"idempotent", true}});
        // Set beside the order data as well as inside it.
        answer["idempotent"] = true;
        return answer;
    }

    const std::string version = jsonTextAt(data, "version");
    if (version != "standard" && version != "pro") {
        throw ApiError("INVALID_ARGUMENT", "不支持的宠物版本");
    }
    const auto petIt = data.find("pet");
    if (petIt == data.end() || !petIt->is_object()) {
        throw ApiError("INVALID_ARGUMENT", "缺少宠物信息");
    }
    const Json& pet = *petIt;
    const std::string name = boundedText(pet, "name", 20, "宠物名字");
    if (name.empty()) {
        throw ApiError("INVALID_ARGUMENT", "宠物名字不能为空");
    }
    // Falls back to "species" when "category" is blank, and files whatever is neither cat nor dog
    // under "other": " Dog " becomes "dog", "rabbit" becomes "other".
    std::string category = toLower(trim(jsonTextAt(pet, "category")));
    if (category.empty()) {
        category = toLower(trim(jsonTextAt(pet, "species")));
    }
    if (category != "cat" && category != "dog") {
        category = "other";
    }
    const std::string age = boundedText(pet, "age", 40, "年龄");
    const std::string personality = boundedText(pet, "personality", 200, "性格描述");

    const auto imagesIt = data.find("images");
    if (imagesIt == data.end() || !imagesIt->is_array() || imagesIt->empty() || imagesIt->size() > 4) {
        throw ApiError("INVALID_ARGUMENT", "宠物图片数量必须为 1–4 张");
    }
    // The upload must belong to the caller and be finished, so nobody can build a pet from another
    // user's image or from a key that was only reserved.
    const auto uploadedByCaller = [&](const std::string& key) {
        auto lock = m_db.lock();
        auto st = m_db.prepare("SELECT 1 FROM uploads WHERE key = ? AND uid = ? AND uploaded_at IS NOT NULL");
        st.bindAll(key, ctx.uid);
        return st.step();
    };
    Json images = Json::array();
    for (const auto& img : *imagesIt) {
        // An entry that is not a string becomes an empty key, which fails the prefix test and is
        // refused like an unknown image.
        const std::string key = img.is_string() ? img.get<std::string>() : std::string();
        if (!startsWith(key, "public/") || !uploadedByCaller(key)) {
            throw ApiError("INVALID_IMAGE", "图片不存在或尚未上传完成");
        }
        images.push_back(key);
    }
    std::optional<std::string> avatar;
    // Unlike the images, an avatar that does not qualify is dropped without an error, and the
    // order is made without one.
    if (const std::string a = jsonTextAt(pet, "avatarPath"); startsWith(a, "public/") && uploadedByCaller(a)) {
        avatar = a;
    }
    const std::string stats = smallObject(data, "stats");
    const std::string leveling = smallObject(data, "leveling");
    // The price comes from the settings, not from the request, and is stored with the order, so a
    // later price change leaves this order alone.
    const std::int64_t amount = version == "pro" ? m_settings.proPriceFen : m_settings.standardPriceFen;

    const std::string orderId = "ord_" + randomHex(12);
    bool inserted = false;
    {
        // The lock covers both calls because changes() speaks of the latest statement; another
        // thread's write in between would give the wrong answer.
        auto lock = m_db.lock();
        m_db.run("INSERT INTO orders(order_id, uid, client_request_id, pet_id, version, status, amount, pet_name, "
                 "category, age, personality, avatar, images, stats, leveling, created_at, expires_at) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(uid, client_request_id) DO NOTHING",
                 orderId, ctx.uid, requestId, "pet_" + randomHex(12), version, store::kPendingPayment, amount, name,
                 category, age, personality, avatar, images.dump(), stats, leveling, now,
                 now + m_settings.orderExpiryMs);
        inserted = m_db.changes() == 1;
    }
    if (inserted) {
        return okAnswer(Json{{"order", orderJson(orderId, now)}, {"idempotent", false}});
    }
    // A concurrent twin won the insert; answer its order then.
    const auto twin = existing();
    // Nothing was inserted and no order is found under the request id either, so there is nothing
    // to answer with and the client is asked to try again.
    if (!twin) {
        throw ApiError("ORDER_CREATE_FAILED", "订单创建失败，请重试", nullptr, 500);
    }
    return okAnswer(Json{{"order", orderJson(*twin, now)}, {"idempotent", true}});
}

// Records that payment was asked for and returns the link and its QR code. The status stays
// pending here; store::markOrderPaid is what sets it to paid. It may be called again while the
// order is pending, for example to switch provider.
Json Cloud::orderPay(const Json& data, CallContext& ctx)
{
    const std::string orderId = requireText(data, "orderId", "缺少 orderId");
    const std::int64_t now = m_clock.nowMs();
    std::string provider = jsonTextAt(data, "provider");
    // Anything but "alipay", a missing provider included, is taken as "wxpay".
    if (provider != "alipay") {
        provider = "wxpay";
    }
    std::string outTradeNo;
    std::int64_t amount = 0;
    std::int64_t expiresAt = 0;
    {
        Database::Transaction tx(m_db);
        const auto o = store::loadOrder(m_db, orderId);
        // Another user's order gets the same answer as an unknown one, so the reply does not
        // reveal that the id exists.
        if (!o || o->uid != ctx.uid) {
            throw ApiError("ORDER_NOT_FOUND", "订单不存在");
        }
        // The same expiry rule as in markOrderPaid; keep the two alike, or a link could be handed
        // out for an order that can no longer be paid.
        if (o->status == store::kCancelled || (o->status == store::kPendingPayment && o->expiresAt <= now)) {
            throw ApiError("ORDER_EXPIRED", "订单已过期，请重新创建");
        }
        if (o->status != store::kPendingPayment) {
            throw ApiError("ORDER_NOT_PAYABLE", "订单已支付或无需支付");
        }
        // A repeated call keeps the trade number of the first, so one order does not collect
        // several.
        outTradeNo = o->outTradeNo.value_or("DC" + std::to_string(now) + randomHex(4));
        amount = o->amount;
        expiresAt = o->expiresAt;
        // A negative setting turns automatic payment off; 0 makes it due at once.
        const std::optional<std::int64_t> autoPayAt
            = m_settings.autoPayMs >= 0 ? std::optional(now + m_settings.autoPayMs) : std::nullopt;
        // COALESCE keeps the first automatic payment time, so asking again does not push it back.
        // The provider and the request time are overwritten.
        m_db.run("UPDATE orders SET out_trade_no = ?, provider = ?, pay_requested_at = ?, "
                 "auto_pay_at = COALESCE(auto_pay_at, ?) WHERE order_id = ?",
                 outTradeNo, provider, now, autoPayAt, orderId);
        tx.commit();
    }
    // Called after the commit, so that whoever is woken finds the new values in the database. The
    // callback may be unset.
    if (m_notifyWork) {
        m_notifyWork();
    }
    // The "pay" prefix in the signed text ties the signature to this use, and the order id ties it
    // to this order.
    const std::string payUrl = publicUrl() + "/pay/" + orderId + "?sig=" + m_payLinks.sign("pay\n" + orderId);
    Json payment = {{"orderId", orderId},
                    {"outTradeNo", outTradeNo},
                    {"provider", provider},
                    {"qrCode", qrPngDataUrl(payUrl)},
                    {"qrCodeFormat", "data-url"},
                    {"payUrl", payUrl},
                    {"totalFee", amount},
                    {"currency", "CNY"},
                    {"expiresAt", expiresAt}};
    return okAnswer(Json{{"payment", std::move(payment)}, {"order", orderJson(orderId, now)}});
}

Json Cloud::orderStatus(const Json& data, CallContext& ctx)
{
    const std::string orderId = requireText(data, "orderId", "缺少 orderId");
    // Loaded here only for the owner check; orderJson reads the row again for the answer.
    const auto o = store::loadOrder(m_db, orderId);
    if (!o || o->uid != ctx.uid) {
        throw ApiError("ORDER_NOT_FOUND", "订单不存在");
    }
    return okAnswer(Json{{"order", orderJson(orderId, m_clock.nowMs())}});
}

// Queues a new rendering of one action as a PENDING row; nothing is drawn here. Lookup, checks and
// insert share one transaction, so the quota that was checked is the one the new task uses up. An
// exception from a check leaves before the commit.
Json Cloud::regenerateAction(const Json& data, CallContext& ctx)
{
    const std::string orderId = requireText(data, "orderId", "缺少 orderId");
    const std::string rawKey = requireText(data, "actionKey", "缺少 actionKey");
    const std::string requestId = requireText(data, "clientRequestId", "缺少 clientRequestId");
    if (requestId.size() > 128) {
        throw ApiError("INVALID_ARGUMENT", "clientRequestId 过长");
    }
    const std::int64_t now = m_clock.nowMs();
    Json task;
    bool idempotent = false;
    std::string version;
    {
        Database::Transaction tx(m_db);
        const auto o = store::loadOrder(m_db, orderId);
        if (!o || o->uid != ctx.uid) {
            throw ApiError("ORDER_NOT_FOUND", "订单不存在");
        }
        // Kept outside the block because the order row ends with it, while the summary at the end
        // still needs the version.
        version = o->version;
        // Looked up before the status and quota checks, so a retry gets its task back even if that
        // task took the last place. The action key is not compared: a request id reused for
        // another action answers the first task.
        auto prior = m_db.prepare("SELECT task_id, action_key, status, created_at, updated_at, completed_at "
                                  "FROM regen_tasks WHERE order_id = ? AND client_request_id = ?");
        prior.bindAll(orderId, requestId);
        if (prior.step()) {
            // A retry of a request that reached us: answer the same task.
            task = taskJson(prior, 0);
            idempotent = true;
        } else {
            if (o->status != store::kCompleted) {
                throw ApiError("ORDER_NOT_COMPLETED", "爱宠生成完成后才能重做动作");
            }
            // The canonical key is used from here on, so different spellings of one action meet
            // the same busy check and are stored alike.
            const std::string key = canonicalAction(rawKey);
            const auto& actions = actionsFor(o->version);
            if (std::find(actions.begin(), actions.end(), key) == actions.end()) {
                throw ApiError("ACTION_NOT_FOUND", "这个动作暂时无法重做");
            }
            // One unfinished task per action; other actions of the order may be under way at the
            // same time, as far as the quota goes.
            auto busy = m_db.prepare("SELECT 1 FROM regen_tasks WHERE order_id = ? AND action_key = ? "
                                     "AND status IN ('PENDING', 'RUNNING')");
            busy.bindAll(orderId, key);
            if (busy.step()) {
                throw ApiError("REGENERATION_IN_PROGRESS", "这个动作已有重做任务，请稍后查看");
            }
            // Counts unfinished tasks as well, so with a limit of 3, two succeeded and one
            // running, remaining is 0 and the request is refused.
            const Json summary = regenerationSummary(orderId, o->version);
            if (summary["remaining"].get<int>() <= 0) {
                throw ApiError("REGENERATION_QUOTA_EXCEEDED", "重做次数已用完");
            }
            const std::string taskId = "rgn_" + randomHex(12);
            // Whether the task is to fail is drawn once here and stored with it, so later changes
            // to the fault settings do not alter a task already queued.
            m_db.run("INSERT INTO regen_tasks(task_id, order_id, action_key, client_request_id, status, fail_planned, "
                     "created_at, updated_at) VALUES(?, ?, ?, ?, 'PENDING', ?, ?, ?)",
                     taskId, orderId, key, requestId, m_faults.failRegeneration() ? 1 : 0, now, now);
            task = {{"regenerationId", taskId}, {"taskId", taskId},  {"actionKey", key},   {"status", "PENDING"},
                    {"createdAt", now},         {"updatedAt", now}, {"completedAt", 0}};
        }
        tx.commit();
    }
    if (m_notifyWork) {
        m_notifyWork();
    }
    // Computed after the commit, so a new task already shows under inProgress and has lowered
    // `remaining`.
    Json answer = okAnswer(Json{{"task", task}, {"regeneration", regenerationSummary(orderId, version)}});
    // Present only on a repeated request; a first answer has no such member.
    if (idempotent) {
        answer["data"]["idempotent"] = true;
    }
    return answer;
}

} // namespace devcloud
