/*
 * Holds the core of the cloud service: the database schema, the table that maps request paths to
 * handlers, the session check and the signed download links. A request enters through dispatch(),
 * which finds the handler, checks the session for /kh/ paths and passes on a context holding the
 * user. Sessions are stored as token hashes and renewed once when they near their end. Downloads
 * carry no session; signUrl() signs the key and expiry, and resolveDownload() verifies the same
 * text. migrate() creates the tables and directories the handlers work with, so it has to run
 * before requests are served.
 */
#include "cloud.h"

#include "store.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// Each statement can be run again on an existing database, but IF NOT EXISTS leaves an old table
// as it is. A column added here therefore also needs an addColumn() call in migrate(). The UNIQUE
// pairs with uid or order_id keep a repeated request from making a second row.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  uid TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  pw_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens(
  token_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES users(uid),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  renewed_at INTEGER);
CREATE TABLE IF NOT EXISTS uploads(
  key TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  content_type TEXT NOT NULL,
  file TEXT,
  size INTEGER,
  created_at INTEGER NOT NULL,
  uploaded_at INTEGER);
CREATE TABLE IF NOT EXISTS orders(
  order_id TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  client_request_id TEXT NOT NULL,
  pet_id TEXT NOT NULL UNIQUE,
  version TEXT NOT NULL,
  status TEXT NOT NULL,
  amount INTEGER NOT NULL,
  pet_name TEXT NOT NULL,
  category TEXT NOT NULL,
  age TEXT NOT NULL,
  personality TEXT NOT NULL,
  avatar TEXT,
  images TEXT NOT NULL,
  stats TEXT NOT NULL,
  leveling TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  out_trade_no TEXT,
  provider TEXT,
  pay_requested_at INTEGER,
  auto_pay_at INTEGER,
  paid_at INTEGER,
  gen_started_at INTEGER,
  gen_fail_planned INTEGER NOT NULL DEFAULT 0,
  completed_at INTEGER,
  failure_code TEXT,
  failure_msg TEXT,
  cutout TEXT,
  UNIQUE(uid, client_request_id));
CREATE INDEX IF NOT EXISTS orders_by_uid ON orders(uid, created_at);
CREATE INDEX IF NOT EXISTS orders_by_status ON orders(status);
CREATE TABLE IF NOT EXISTS clips(
  order_id TEXT NOT NULL REFERENCES orders(order_id),
  action_key TEXT NOT NULL,
  file TEXT NOT NULL,
  size INTEGER NOT NULL,
  task_id TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(order_id, action_key));
CREATE TABLE IF NOT EXISTS regen_tasks(
  task_id TEXT PRIMARY KEY,
  order_id TEXT NOT NULL REFERENCES orders(order_id),
  action_key TEXT NOT NULL,
  client_request_id TEXT NOT NULL,
  status TEXT NOT NULL,
  fail_planned INTEGER NOT NULL DEFAULT 0,
  file TEXT,
  size INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  completed_at INTEGER,
  UNIQUE(order_id, client_request_id));
CREATE INDEX IF NOT EXISTS regen_by_order ON regen_tasks(order_id, created_at);
CREATE TABLE IF NOT EXISTS plaza_items(
  plaza_id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  category TEXT NOT NULL,
  breed TEXT NOT NULL,
  age TEXT NOT NULL,
  personality TEXT NOT NULL,
  health TEXT NOT NULL,
  look TEXT NOT NULL,
  growth_points INTEGER NOT NULL,
  publisher TEXT NOT NULL,
  published_at INTEGER NOT NULL,
  removed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS plaza_by_time ON plaza_items(removed, published_at DESC, plaza_id);
CREATE TABLE IF NOT EXISTS claims(
  claim_id TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  plaza_id TEXT NOT NULL REFERENCES plaza_items(plaza_id),
  pet_id TEXT NOT NULL UNIQUE,
  category TEXT NOT NULL,
  pet_name TEXT NOT NULL,
  claimed_at INTEGER NOT NULL,
  UNIQUE(uid, plaza_id));
)sql";

// Every pet walks, and every pet has the actions that levelling up unlocks, so a level gained
// gives it something new to show.
const std::vector<std::string> kUnlockActions = {"tilt_head", "lick_paw", "beg",     "chase_butterfly",
                                                 "toilet",    "peek",     "mischief", "eat_icon",
                                                 "parkour",   "runaway",  "giant"};
// Takes its list by value and returns it with the unlock actions at the end. It reads
// kUnlockActions during static initialisation, so that list must stay defined above the two
// constants built here.
std::vector<std::string> withUnlocks(std::vector<std::string> actions)
{
    actions.insert(actions.end(), kUnlockActions.begin(), kUnlockActions.end());
    return actions;
}
const std::vector<std::string> kStandardActions = withUnlocks({"idle", "sleep", "walk_left", "feed", "play", "headpat"});
const std::vector<std::string> kProActions = withUnlocks(
    {"idle", "sleep", "walk_left", "feed", "play", "headpat", "stretch", "follow", "drink", "spin", "shake"});

// Empty text passes, so the caller has to check the length itself. The cast is needed because
// isxdigit() is undefined for negative char values.
bool isHex(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

Json okAnswer(Json data)
{
    return Json{{"code", 0}, {"msg", "ok"}, {"data", std::move(data)}};
}

Json petSummary(const std::string& petId, const std::string& name, const std::string& category,
                const std::string& age, const std::string& personality, const std::string& version)
{
    return Json{{"id", petId},
                {"name", name},
                {"category", category},
                {"species", category},
                {"age", age},
                {"personality", personality},
                {"version", version}};
}

// Text made only of spaces counts as missing, and the caller gets the trimmed value. The message
// goes to the client as it is.
std::string requireText(const Json& data, const char* key, const char* message)
{
    std::string v = trim(jsonTextAt(data, key));
    if (v.empty()) {
        throw ApiError("INVALID_ARGUMENT", message);
    }
    return v;
}

Cloud::Cloud(const Settings& settings, Database& db, const Signer& signer, FaultInjector& faults, Media& media,
             Clock& clock)
    : m_settings(settings), m_db(db), m_signer(signer), m_faults(faults), m_media(media), m_clock(clock)
{
    // The path itself decides about the session: dispatch() looks for /kh/ in it. A handler under
    // /pub/ that needs a user has to call requireUser() on its own, as uploadOptions() does.
    m_routes = {
        {"user/pub/login", &Cloud::login},
        {"user/pub/register", &Cloud::registerUser},
        {"user/pub/logout", &Cloud::logout},
        {"user/pub/getUploadFileOptionsForExtStorage", &Cloud::uploadOptions},
        {"user/pub/getUserCount", &Cloud::userCount},
        {"pet/kh/order/create", &Cloud::orderCreate},
        {"pet/kh/order/pay", &Cloud::orderPay},
        {"pet/kh/order/status", &Cloud::orderStatus},
        {"pet/kh/order/regenerateAction", &Cloud::regenerateAction},
        {"pet/kh/pet/list", &Cloud::petList},
        {"pet/kh/pet/detail", &Cloud::petDetail},
        {"pet/kh/pet/rename", &Cloud::petRename},
        {"pet/pub/plaza/list", &Cloud::plazaList},
        {"pet/kh/plaza/detail", &Cloud::plazaDetail},
        {"pet/kh/plaza/claim", &Cloud::plazaClaim},
        {"pet/kh/plaza/claimStatus", &Cloud::claimStatus},
    };
}

void Cloud::migrate()
{
    fs::create_directories(mediaDir() / "orders");
    fs::create_directories(mediaDir() / "plaza");
    fs::create_directories(uploadsDir());
    m_db.execScript(kSchema);
    // Databases made before sessions were renewed once only, and before pets were cut out of
    // their photos.
    const auto addColumn = [this](const char* table, const char* column, const char* type) {
        bool present = false;
        {
            auto lock = m_db.lock();
            auto st = m_db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
            st.bindAll(std::string(table), std::string(column));
            present = st.step();
        }
        if (!present) {
            m_db.execScript((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + type).c_str());
        }
    };
    addColumn("tokens", "renewed_at", "INTEGER");
    addColumn("orders", "cutout", "TEXT");
    // Plaza media rendered from the older head portraits is dropped and drawn again from the
    // full-body pictures on first request.
    const fs::path plazaStamp = mediaDir() / "plaza" / ".full-body-1";
    std::error_code ec;
    // The stamp is written after the directory has been emptied, so a run interrupted in between
    // clears it again next time. Giving the stamp a new name drops all plaza media once more, the
    // old stamp included.
    if (!fs::exists(plazaStamp, ec)) {
        for (const auto& entry : fs::directory_iterator(mediaDir() / "plaza", ec)) {
            fs::remove_all(entry.path(), ec);
        }
        std::ofstream(plazaStamp) << "plaza media drawn from full-body pictures\n";
    }
}

// Must run before uploads or rendering begin, since it cannot tell an abandoned temporary file
// from one being written.
void Cloud::clearHalfWrittenFiles()
{
    // A devcloud killed while writing leaves files that no run finishes and
    // nothing refers to: an upload under its temporary name (writePrivateFile),
    // and pictures under .part (with the ffmpeg logs that older runs, which
    // rendered through ffmpeg, left beside them).
    std::vector<fs::path> leftovers;
    // Files are only gathered here and removed afterwards, so no directory changes while it is
    // being walked. A directory that cannot be opened sets the error code and yields nothing.
    const auto collect = [&leftovers](auto it, const std::vector<std::string>& extensions) {
        std::error_code ec;
        for (const decltype(it) end; !ec && it != end; it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            if (it->is_regular_file(ec) && std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
                leftovers.push_back(it->path());
            }
        }
    };
    std::error_code ec;
    // Uploads lie directly in their directory, while media files sit in subdirectories and need
    // the recursive walk. For idle.mp4.part the extension is .part, so finished clips are left
    // alone.
    collect(fs::directory_iterator(uploadsDir(), ec), {".tmp"});
    collect(fs::recursive_directory_iterator(mediaDir(), ec), {".part", ".log"});
    std::size_t removed = 0;
    for (const auto& file : leftovers) {
        // Only files that were really removed are counted; one that cannot be removed is passed
        // over.
        removed += fs::remove(file, ec) ? 1 : 0;
    }
    if (removed > 0) {
        logLine("removed " + std::to_string(removed) + " half-written file(s) left by an interrupted run");
    }
}

bool Cloud::hasAction(const std::string& path) const
{
    return m_routes.find(path) != m_routes.end();
}

// An unknown path is refused before the session is looked at, so it gives the same answer with or
// without a token.
Json Cloud::dispatch(const std::string& path, const Json& data, CallContext& ctx)
{
    const auto it = m_routes.find(path);
    if (it == m_routes.end()) {
        throw ApiError("ROUTE_NOT_FOUND", "接口不存在: " + path, nullptr, 404);
    }
    // Every signed-in customer path checks the session before anything else.
    if (path.find("/kh/") != std::string::npos) {
        requireUser(ctx);
    }
    return (this->*(it->second))(data, ctx);
}

// Turns the token of a call into a user. On success ctx.uid and ctx.username are filled, and
// ctx.renewedToken too if this call renewed the session; a refused token throws and leaves them
// untouched.
void Cloud::requireUser(CallContext& ctx)
{
    // A call that already has its user is not checked again, so a handler may call this after
    // dispatch() has done so.
    if (!ctx.uid.empty()) {
        return;
    }
    if (!ctx.token || ctx.token->empty()) {
        throw ApiError(30202, "请先登录", "uni-id-token-not-exist");
    }
    const std::string& token = *ctx.token;
    // issueToken() makes 64 hex digits, so anything else is refused without a database query.
    if (token.size() != 64 || !isHex(token)) {
        throw ApiError(30202, "登录凭证无效，请重新登录", "uni-id-token-not-exist");
    }
    const std::int64_t now = m_clock.nowMs();
    const std::string tokenHash = sha256Hex(token);
    std::int64_t expiresAt = 0;
    {
        auto lock = m_db.lock();
        auto st = m_db.prepare("SELECT t.uid, t.expires_at, u.username FROM tokens t JOIN users u ON u.uid = t.uid "
                               "WHERE t.token_hash = ?");
        st.bindAll(tokenHash);
        if (!st.step()) {
            throw ApiError(30204, "登录已失效，请重新登录", "uni-id-check-token-failed");
        }
        expiresAt = st.i64(1);
        if (expiresAt <= now) {
            throw ApiError(30203, "登录已过期，请重新登录", "uni-id-token-expired");
        }
        ctx.uid = st.text(0);
        ctx.username = st.text(2);
    }
    // With tokenRenewMs at 7 days, a token with 6 days left is renewed and one with 8 days left is
    // not.
    if (expiresAt - now < m_settings.tokenRenewMs) {
        // Renewed once per session: the call that marks the token gets the
        // fresh one. The old token stays valid until it runs out, so calls
        // already in flight with it do not fail.
        Database::Transaction tx(m_db);
        // Of two calls arriving together, the first changes the row and the second finds
        // renewed_at already set, so one new token is issued. The transaction ties the mark to the
        // new token: a failure in between must not leave the session marked without a successor.
        m_db.run("UPDATE tokens SET renewed_at = ? WHERE token_hash = ? AND renewed_at IS NULL", now, tokenHash);
        if (m_db.changes() == 1) {
            ctx.renewedToken = issueToken(ctx.uid, now);
        }
        tx.commit();
    }
}

// The plain token exists only in the returned answer; the table gets its hash. A lost token
// therefore cannot be read back, only replaced by a new login.
Json Cloud::issueToken(const std::string& uid, std::int64_t now)
{
    const std::string token = randomHex(32);
    const std::int64_t expiresAt = now + m_settings.tokenTtlMs;
    // login() and registerUser() already hold this lock when they call, so the same thread must be
    // able to take it twice.
    auto lock = m_db.lock();
    m_db.run("INSERT INTO tokens(token_hash, uid, created_at, expires_at) VALUES(?, ?, ?, ?)", sha256Hex(token), uid,
             now, expiresAt);
    return Json{{"token", token}, {"tokenExpired", expiresAt}};
}

std::string Cloud::publicUrl() const
{
    // Callers append paths that start with a slash, so the configured address should not end in
    // one.
    if (!m_settings.publicUrl.empty()) {
        return m_settings.publicUrl;
    }
    return "http://" + m_settings.host + ":" + std::to_string(m_settings.port);
}

std::int64_t Cloud::urlExpiry() const
{
    const std::int64_t override = m_faults.config().urlTtlMs;
    // A negative override means none is set. An override of 0 is a real value: the link expires in
    // the millisecond it is made, and resolveDownload() refuses it.
    return m_clock.nowMs() + (override >= 0 ? override : m_settings.urlTtlMs);
}

std::string Cloud::signUrl(const std::string& mediaKey, std::int64_t expiresAt) const
{
    const std::string e = std::to_string(expiresAt);
    // The signature covers both key and expiry, so neither can be changed in the link. The text
    // must stay identical to the one resolveDownload() verifies, or every link would be refused.
    return publicUrl() + "/files/" + mediaKey + "?expires=" + e + "&sig=" + m_signer.sign("file\n" + mediaKey + "\n" + e);
}

const std::vector<std::string>& Cloud::actionsFor(const std::string& version)
{
    // Any version other than "pro" gets the standard list. The reference points to a constant that
    // lasts as long as the program.
    return version == "pro" ? kProActions : kStandardActions;
}

std::string Cloud::actionLabel(const std::string& key)
{
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"idle", "待机"},        {"sleep", "休眠"},      {"walk_left", "行走"},       {"feed", "喂食"},
        {"play", "玩耍"},        {"headpat", "摸摸头"},  {"stretch", "伸懒腰"},       {"follow", "跟随"},
        {"drink", "喝水"},       {"spin", "转圈圈"},     {"shake", "握手"},           {"tilt_head", "歪头卖萌"},
        {"lick_paw", "舔爪子"},  {"beg", "祈求作揖"},    {"chase_butterfly", "追蝴蝶"}, {"toilet", "去厕所"},
        {"peek", "偷看你"},      {"mischief", "捣乱"},   {"eat_icon", "吃图标"},      {"parkour", "跑酷"},
        {"runaway", "离家出走"}, {"giant", "变巨大"}};
    const auto it = labels.find(key);
    // An action without a label is shown under its key, so a missing entry here is visible but
    // does no harm.
    return it == labels.end() ? key : it->second;
}

// Brings the spellings clients use to the one stored: " Pet-Head " becomes pet_head and then
// headpat. Unknown names are returned in normalised form, so callers still have to check them
// against actionsFor().
std::string Cloud::canonicalAction(const std::string& key)
{
    std::string k = toLower(trim(key));
    std::replace(k.begin(), k.end(), '-', '_');
    if (k == "pet_head") {
        return "headpat";
    }
    if (k == "handshake") {
        return "shake";
    }
    return k;
}

Download Cloud::resolveDownload(const std::string& key, const std::string& expires, const std::string& signature)
{
    // The key is appended to the media directory below, so it must have exactly three parts, with
    // a dot allowed only before the extension. Group 2 is the directory, group 3 the file name and
    // group 4 its extension.
    static const std::regex shape(R"(^(orders|plaza)/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+\.(mp4|png))$)");
    std::smatch m;
    if (!std::regex_match(key, m, shape)) {
        throw ApiError(404, "not found", nullptr, 404);
    }
    // Checked against the expiry text exactly as received, before that text is read as a number.
    if (!m_signer.verify("file\n" + key + "\n" + expires, signature)) {
        throw ApiError(403, "signature does not match", nullptr, 403);
    }
    const std::optional<std::int64_t> e = jsonInt(Json(expires));
    // A link ends at the millisecond it names. The expireUrls fault makes all links count as
    // expired.
    if (!e || *e <= m_clock.nowMs() || m_faults.config().expireUrls) {
        throw ApiError(403, "link expired", nullptr, 403);
    }
    // Plaza files are made on demand, and only after the link has passed its checks. Order files
    // must already exist, or the answer is 404.
    if (m[1] == "plaza") {
        ensurePlazaMedia(m[2], m[3]);
    }
    Download d;
    d.file = mediaDir() / key;
    d.contentType = m[4] == "mp4" ? "video/mp4" : "image/png";
    std::error_code ec;
    if (!fs::is_regular_file(d.file, ec)) {
        throw ApiError(404, "not found", nullptr, 404);
    }
    return d;
}

Cloud::LinkPayment Cloud::payByLink(const std::string& orderId, const std::string& signature)
{
    // Payment links have a signer of their own, apart from the one for files and uploads. A bad
    // signature returns before the order is looked at.
    if (!m_payLinks.verify("pay\n" + orderId, signature)) {
        return LinkPayment::Forged;
    }
    return markPaid(orderId) ? LinkPayment::Paid : LinkPayment::NotPayable;
}

bool Cloud::markPaid(const std::string& orderId)
{
    // Only a result of Paid counts as success; every other one becomes false, which payByLink()
    // reports as NotPayable.
    return store::markOrderPaid(m_db, orderId, m_clock.nowMs()) == store::PayResult::Paid;
}

} // namespace devcloud
