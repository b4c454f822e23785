// Accounts, sessions and photo uploads.
#include "cloud.h"

#include <regex>

namespace devcloud {

namespace fs = std::filesystem;

namespace {

// Login refuses longer input before it reaches the database or the password hash. Both limits
// count bytes, not characters, and are wider than what registerUser() accepts (32 and 18).
constexpr std::size_t kMaxUsernameBytes = 64;
constexpr std::size_t kMaxPasswordBytes = 128;

// A missing value and one that is not a string both come back as empty text, so callers need a
// single test: login() refuses empty text, and the rules in registerUser() do not match it.
std::string credentialText(const Json& data, const char* key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) {
        return {};
    }
    return it->get<std::string>();
}

// Detects the image type from the bytes; the uploaded name plays no part.
std::string detectImageType(const std::string& c)
{
    // JPEG data begins with FF D8 FF. The casts matter where char is signed: there the byte FF
    // reads as -1 and would not equal 0xFF.
    if (c.size() >= 3 && static_cast<unsigned char>(c[0]) == 0xFF && static_cast<unsigned char>(c[1]) == 0xD8
        && static_cast<unsigned char>(c[2]) == 0xFF) {
        return "jpg";
    }
    if (c.size() >= 8 && c.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        return "png";
    }
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file, so only the words on
    // either side of it are compared.
    if (c.size() >= 12 && c.compare(0, 4, "RIFF") == 0 && c.compare(8, 4, "WEBP") == 0) {
        return "webp";
    }
    return {};
}

ApiError lockedOut()
{
    return ApiError(10103, "密码错误次数过多，请稍后再试", "uni-id-account-locked");
}

} // namespace

Json Cloud::login(const Json& data, CallContext&)
{
    // Only the name is trimmed; spaces around a password count as part of it.
    const std::string username = trim(credentialText(data, "username"));
    const std::string password = credentialText(data, "password");
    if (username.empty() || password.empty() || username.size() > kMaxUsernameBytes
        || password.size() > kMaxPasswordBytes) {
        throw ApiError(10001, "请输入正确的账号和密码", "uni-id-param-error");
    }
    std::string uid;
    std::string hash;
    {
        // An attempt is reserved before its hash is checked: wrong passwords
        // already counted and attempts still being checked together stay
        // within the allowance, however many logins arrive at once.
        auto lock = m_db.lock();
        auto st = m_db.prepare("SELECT uid, pw_hash, locked_until, failed_logins FROM users WHERE username = ?");
        st.bindAll(username);
        if (!st.step()) {
            throw ApiError(10101, "账号不存在", "uni-id-account-not-exists");
        }
        uid = st.text(0);
        hash = st.text(1);
        const auto inFlight = m_loginsInFlight.find(uid);
        const std::int64_t checking = inFlight == m_loginsInFlight.end() ? 0 : inFlight->second;
        // With loginAttempts at 5, three recorded failures and two checks still running make 5, so
        // a further login is refused at once. The default locked_until of 0 is always in the past.
        if (st.i64(2) > m_clock.nowMs() || st.i64(3) + checking >= m_settings.loginAttempts) {
            throw lockedOut();
        }
        // Counted under the same lock as the test above, so two logins cannot both take the last
        // place.
        ++m_loginsInFlight[uid];
    }
    // The block above has released the database lock, so other requests can use the database while
    // the password is hashed.
    m_hashSlots.acquire();
    const bool ok = verifyPassword(password, hash);
    m_hashSlots.release();

    auto lock = m_db.lock();
    // The reservation is given back under the same lock that records the outcome below; otherwise
    // another login could see neither the running check nor its failure. Entries that reach zero
    // are erased, so the map does not grow with the number of users.
    if (--m_loginsInFlight[uid] <= 0) {
        m_loginsInFlight.erase(uid);
    }
    const std::int64_t now = m_clock.nowMs();
    if (!ok) {
        // With loginAttempts at 5, the fifth failure raises the count to 5, and the second
        // statement then sets the lock and puts the count back to 0. The user therefore has a full
        // allowance again once the lock has passed.
        m_db.run("UPDATE users SET failed_logins = failed_logins + 1 WHERE uid = ?", uid);
        // A run of wrong passwords locks the account for a while, which keeps
        // guessing slow without locking the owner out for long.
        m_db.run("UPDATE users SET locked_until = ?, failed_logins = 0 WHERE uid = ? AND failed_logins >= ?",
                 now + m_settings.loginLockMs, uid, m_settings.loginAttempts);
        throw ApiError(10102, "密码错误", "uni-id-password-error");
    }
    // A lock stands until it ends, for the right password too.
    auto locked = m_db.prepare("SELECT locked_until FROM users WHERE uid = ?");
    locked.bindAll(uid);
    // The first test of locked_until is out of date by now: another login may have failed and set
    // the lock while this one was hashing.
    if (locked.step() && locked.i64(0) > now) {
        throw lockedOut();
    }
    // Only failures in a row count towards a lock, so a success clears them.
    m_db.run("UPDATE users SET failed_logins = 0 WHERE uid = ?", uid);
    const Json token = issueToken(uid, now);
    return Json{{"code", 0},
                {"msg", "登录成功"},
                {"uid", uid},
                {"token", token["token"]},
                {"tokenExpired", token["tokenExpired"]},
                {"userInfo", {{"uid", uid}, {"username", username}}},
                {"data", {{"uid", uid}, {"username", username}}}};
}

Json Cloud::registerUser(const Json& data, CallContext&)
{
    // One letter plus 2 to 31 further characters gives the 3 to 32 of the message. The name is not
    // trimmed here, so surrounding spaces are refused.
    static const std::regex userRule("^[a-zA-Z][a-zA-Z0-9_]{2,31}$");
    static const std::regex passwordRule("^[a-zA-Z0-9_]{6,18}$");
    const std::string username = credentialText(data, "username");
    const std::string password = credentialText(data, "password");
    if (!std::regex_match(username, userRule)) {
        throw ApiError(10001, "用户名需字母开头，3~32 位，仅含字母/数字/下划线", "uni-id-param-error");
    }
    if (!std::regex_match(password, passwordRule)) {
        throw ApiError(10001, "密码 6~18 位，仅含字母/数字/下划线", "uni-id-param-error");
    }
    // Hashing comes before the database lock is taken. The slot has to be returned on the throwing
    // path too, or each failure would leave one slot fewer for later logins and registrations.
    m_hashSlots.acquire();
    std::string hash;
    try {
        hash = hashPassword(password, m_settings.pwhash);
    } catch (...) {
        m_hashSlots.release();
        throw;
    }
    m_hashSlots.release();

    const std::int64_t now = m_clock.nowMs();
    const std::string uid = "u_" + randomHex(12);
    auto lock = m_db.lock();
    // The insert itself decides whether the name is free, so two registrations of one name cannot
    // both pass a check made beforehand. The comparison is case-sensitive: Anna and anna are two
    // accounts.
    m_db.run("INSERT INTO users(uid, username, pw_hash, created_at) VALUES(?, ?, ?, ?) ON CONFLICT(username) DO NOTHING",
             uid, username, hash, now);
    // Zero changed rows means the name was taken. The count belongs to the latest statement, so it
    // must be read while the lock is still held.
    if (m_db.changes() == 0) {
        throw ApiError(10201, "账号已存在", "uni-id-account-exists");
    }
    const Json token = issueToken(uid, now);
    return Json{{"code", 0},
                {"msg", "注册成功"},
                {"uid", uid},
                {"token", token["token"]},
                {"tokenExpired", token["tokenExpired"]},
                {"userInfo", {{"uid", uid}, {"username", username}}},
                {"data", {{"uid", uid}, {"username", username}}}};
}

// The token is looked up by its hash, the only form in which it is stored. Other tokens of the
// same user stay valid, and a token that matches no row is no error.
Json Cloud::logout(const Json&, CallContext& ctx)
{
    // Signing out always succeeds; a known token is revoked at once.
    if (ctx.token && !ctx.token->empty()) {
        auto lock = m_db.lock();
        m_db.run("DELETE FROM tokens WHERE token_hash = ?", sha256Hex(*ctx.token));
    }
    return Json{{"code", 0}, {"msg", "已退出登录"}};
}

Json Cloud::userCount(const Json&, CallContext&)
{
    auto lock = m_db.lock();
    auto st = m_db.prepare("SELECT COUNT(*) FROM users");
    // COUNT(*) yields one row even for an empty table, so the result of step() needs no test.
    st.step();
    const std::int64_t n = st.i64(0);
    return Json{{"code", 0}, {"msg", "ok"}, {"count", n}, {"data", {{"count", n}}}};
}

// First half of an upload: it fixes the object key, signs a policy for it and records a pending
// row. acceptUpload() later needs both the policy and the row. The route has no /kh/ in it, so
// dispatch() does not check the session and this method must.
Json Cloud::uploadOptions(const Json& data, CallContext& ctx)
{
    // Only signed-in users may put files on this machine.
    requireUser(ctx);
    static const std::map<std::string, std::string, std::less<>> types
        = {{"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/webp", "webp"}};
    const std::string contentType = toLower(trim(jsonTextAt(data, "contentType")));
    const auto type = types.find(contentType);
    if (type == types.end()) {
        throw ApiError("INVALID_IMAGE", "仅支持 JPEG、PNG、WebP 图片");
    }
    // The size is optional and only what the client claims; it allows an early refusal.
    // acceptUpload() measures the real content.
    if (data.contains("size")) {
        const auto size = jsonInt(data["size"]);
        if (!size || *size <= 0) {
            throw ApiError("INVALID_IMAGE", "图片大小无效");
        }
        if (*size > m_settings.maxUploadBytes) {
            throw ApiError("INVALID_IMAGE", "单张图片不能超过 10 MB");
        }
    }
    const std::int64_t now = m_clock.nowMs();
    const std::int64_t expiresAt = now + m_settings.uploadPolicyTtlMs;
    // The object key is ours: the client's cloudPath and file name are not used.
    const std::string key = "public/uploads/" + ctx.uid + "/" + std::to_string(now) + "-" + randomHex(8) + "."
                            + type->second;
    // The payload is readable by the client but protected by the signature. Base64url text
    // contains no dot, so the first dot in the policy marks where the signature starts. The
    // leading word in the signed text keeps it distinct from the file links of signUrl().
    const std::string payload
        = base64UrlEncode(Json{{"k", key}, {"u", ctx.uid}, {"e", expiresAt}}.dump());
    const std::string policy = payload + "." + m_signer.sign("upload\n" + payload);
    {
        auto lock = m_db.lock();
        m_db.run("INSERT INTO uploads(key, uid, content_type, created_at) VALUES(?, ?, ?, ?)", key, ctx.uid,
                 contentType, now);
    }
    Json options = {{"url", publicUrl() + "/storage/upload"},
                    {"name", "file"},
                    {"formData", {{"key", key}, {"token", policy}}},
                    {"header", Json::object()}};
    return okAnswer(Json{{"uploadFileOptions", options},
                         {"cloudPath", key},
                         {"fileID", key},
                         {"maxSize", m_settings.maxUploadBytes},
                         {"expiresAt", expiresAt}});
}

// Second half of an upload. There is no session here: the user comes from the signed policy. The
// checks run from signature to claims to content to database row, and the file is written only
// after all of them.
UploadAnswer Cloud::acceptUpload(const std::string& policy, const std::string& key, const std::string& content)
{
    const auto refuse = [](int status, const std::string& why) {
        return UploadAnswer{status, Json{{"error", why}}};
    };
    const auto dot = policy.find('.');
    // The signature is verified before the payload is decoded, so only text signed with this key
    // gets parsed.
    if (dot == std::string::npos || !m_signer.verify("upload\n" + policy.substr(0, dot), policy.substr(dot + 1))) {
        return refuse(401, "bad upload token");
    }
    Json claims;
    try {
        claims = Json::parse(base64UrlDecode(policy.substr(0, dot)));
    } catch (const std::exception&) {
        return refuse(401, "bad upload token");
    }
    const std::int64_t now = m_clock.nowMs();
    // A policy without a readable expiry counts as 0 and so as expired. It is already refused in
    // the millisecond it names.
    if (!claims.is_object() || jsonTextAt(claims, "k") != key || jsonInt(claims.value("e", Json())).value_or(0) <= now) {
        return refuse(401, "upload token expired or for another key");
    }
    if (content.empty()) {
        return refuse(400, "empty file");
    }
    if (static_cast<std::int64_t>(content.size()) > m_settings.maxUploadBytes) {
        return refuse(413, "file too large");
    }
    // The detected type names the stored file, whatever was declared earlier: a PNG sent under a
    // key ending in .jpg is stored as .png.
    const std::string ext = detectImageType(content);
    if (ext.empty()) {
        return refuse(415, "only JPEG, PNG and WebP images are accepted");
    }
    const std::string uid = jsonTextAt(claims, "u");
    {
        // This early look spares a pointless write. It settles nothing for racing uploads, since
        // the lock is released before the file is written.
        auto lock = m_db.lock();
        auto st = m_db.prepare("SELECT uid, uploaded_at FROM uploads WHERE key = ?");
        st.bindAll(key);
        if (!st.step() || st.text(0) != uid) {
            return refuse(401, "unknown upload");
        }
        if (!st.isNull(1)) {
            return refuse(409, "already uploaded");
        }
    }
    // The bytes go to a fresh name first; then one statement claims the
    // policy. Of uploads racing on one policy exactly one changes the row, and
    // the others take their file away again.
    const std::string fileName = randomHex(16) + "." + ext;
    writePrivateFile(uploadsDir() / fileName, content);
    const std::string hash = sha256Hex(content);
    bool claimed = false;
    {
        auto lock = m_db.lock();
        m_db.run("UPDATE uploads SET file = ?, size = ?, content_type = ?, uploaded_at = ? "
                 "WHERE key = ? AND uid = ? AND uploaded_at IS NULL",
                 fileName, static_cast<std::int64_t>(content.size()),
                 ext == "jpg" ? std::string("image/jpeg") : "image/" + ext, now, key, uid);
        // No row changes when another upload has already set uploaded_at, which makes this one the
        // loser.
        claimed = m_db.changes() == 1;
    }
    if (!claimed) {
        // A failed removal is ignored; the answer stays 409 either way.
        std::error_code ec;
        fs::remove(uploadsDir() / fileName, ec);
        return refuse(409, "already uploaded");
    }
    return UploadAnswer{200, Json{{"key", key}, {"hash", hash}, {"fileID", key},
                                  {"size", static_cast<std::int64_t>(content.size())}}};
}

} // namespace devcloud
