/*
 * Exercises accounts, sessions and image uploads over HTTP against a running devcloud, checking
 * reply codes and, where a reply cannot prove it, the database rows or the files on disk. Most
 * tests sign up a user first and pass the returned token to later calls. Expiry, renewal and lock
 * times are reached by advancing the server's clock, not by sleeping. The fixtures override tune
 * where a test needs a costlier password hash or a small upload limit. The concurrent tests join
 * their threads before they judge the results.
 */
#include "fixture.h"

#include "database.h"

#include <atomic>
#include <barrier>
#include <fstream>
#include <thread>

namespace devcloud::test {
namespace {

using Accounts = DevcloudTest;

TEST_F(Accounts, UnknownAccountRegistersThenSignsIn)
{
    Reply r = call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}});
    // An unknown name and a wrong password get different codes, 10101 here and 10102 below, so a
    // client can tell when to offer registration.
    EXPECT_EQ(r.body["code"], 10101);
    EXPECT_EQ(r.body["errCode"], "uni-id-account-not-exists");

    const std::string first = signUp("alice");
    EXPECT_EQ(first.size(), 64U);

    r = call("user/pub/login", {{"username", "alice"}, {"password", "wrong_1"}});
    EXPECT_EQ(r.body["code"], 10102);
    EXPECT_FALSE(r.body.contains("token"));

    r = call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}});
    ASSERT_EQ(r.body["code"], 0) << r.raw;
    // Each sign-in opens a session of its own instead of handing out the earlier token again.
    EXPECT_NE(r.body["token"], first);
    EXPECT_GT(r.body["tokenExpired"].get<std::int64_t>(), m_server->clock().nowMs());

    // The second registration must fail without adding a user, which is why the count below is
    // still 1.
    EXPECT_EQ(call("user/pub/register", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 10201);
    EXPECT_EQ(call("user/pub/getUserCount").body["count"], 1);

    // Only a salted slow hash is kept.
    Database db(m_dir / "devcloud.sqlite");
    auto st = db.prepare("SELECT pw_hash FROM users WHERE username = 'alice'");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(startsWith(st.text(0), "$argon2id$")) << st.text(0);
}

TEST_F(Accounts, RegistrationEnforcesCredentialRules)
{
    struct Case {
        const char* username;
        const char* password;
        bool accepted;
    };
    // Several cases sit on either side of a limit: "bob" passes with three characters and "bo"
    // fails with two, a password of six passes and one of five fails. The refused names all come
    // with a password that is accepted for "bob", so only the name can be the reason.
    const Case cases[] = {
        {"bob", "abc_123", true},
        {"B0b_with_32_characters_in_total", "abcdef", true},
        {"1bob", "abc_123", false},     // must start with a letter
        {"bo", "abc_123", false},       // too short
        {"bob-dash", "abc_123", false}, // dash not allowed
        {"carol", "12345", false},      // password too short
        {"dave", "1234567890123456789", false}, // 19 characters
        {"erin", "pass word", false},   // blank inside
    };
    for (const auto& c : cases) {
        const Reply r = call("user/pub/register", {{"username", c.username}, {"password", c.password}});
        if (c.accepted) {
            EXPECT_EQ(r.body["code"], 0) << c.username << " " << r.raw;
        } else {
            EXPECT_EQ(r.body["code"], 10001) << c.username << " " << r.raw;
            EXPECT_FALSE(r.body.contains("token"));
        }
    }
}

// Tells three refusals apart: 30202 for a token that is absent or malformed, 30204 for a
// well-formed one that is unknown or signed out, and 30203 for one that has run out.
TEST_F(Accounts, CustomerPathsRejectMissingBadExpiredAndRevokedTokens)
{
    const std::string token = signUp("alice");
    const std::string path = "pet/kh/plaza/claimStatus";
    EXPECT_EQ(call(path).body["code"], 30202);
    EXPECT_EQ(call(path, {}, "not-a-token").body["code"], 30202);
    // Has the 64 characters of a real token, so it passes as well-formed and fails only because no
    // session has it.
    EXPECT_EQ(call(path, {}, std::string(64, 'a')).body["code"], 30204);
    EXPECT_EQ(call(path, {}, token).body["code"], 0);

    // A sign-out revokes exactly that token.
    const std::string second = call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["token"];
    EXPECT_EQ(call("user/pub/logout", {}, token).body["code"], 0);
    EXPECT_EQ(call(path, {}, token).body["code"], 30204);
    // The other session of the same user must survive the sign-out.
    EXPECT_EQ(call(path, {}, second).body["code"], 0);

    m_server->clock().advance(m_settings.tokenTtlMs + 1);
    const Reply expired = call(path, {}, second);
    EXPECT_EQ(expired.body["code"], 30203);
    // The refusal is carried in the body's code; the HTTP status stays 200.
    EXPECT_EQ(expired.status, 200);
}

TEST_F(Accounts, TokensNearTheirEndAreRenewedWithoutBreakingTheOldOne)
{
    const std::string token = signUp("alice");
    EXPECT_FALSE(call("pet/kh/plaza/claimStatus", {}, token).body.contains("vk_uni_token"));

    // Moves just inside the renewal window, leaving tokenRenewMs minus one second of life. With a
    // lifetime of 30000 and a window of 10000 this goes to 21000, with 9000 left.
    m_server->clock().advance(m_settings.tokenTtlMs - m_settings.tokenRenewMs + 1000);
    const Reply r = call("pet/kh/plaza/claimStatus", {}, token);
    ASSERT_TRUE(r.body.contains("vk_uni_token")) << r.raw;
    const std::string renewed = r.body["vk_uni_token"]["token"];
    EXPECT_NE(renewed, token);
    // The old token keeps working until its own end, so requests already under way with it do not
    // fail.
    EXPECT_EQ(call("pet/kh/plaza/claimStatus", {}, token).body["code"], 0);

    // Now one second past the old token's end. In the example above the time is 31000: the old
    // token ended at 30000, while the new one, issued at 21000, lasts until 51000.
    m_server->clock().advance(m_settings.tokenRenewMs);
    EXPECT_EQ(call("pet/kh/plaza/claimStatus", {}, token).body["code"], 30203);
    EXPECT_EQ(call("pet/kh/plaza/claimStatus", {}, renewed).body["code"], 0);
}

TEST_F(Accounts, ASessionIsRenewedAtMostOnce)
{
    const auto db = openDatabase();
    // Counts the stored sessions of one user. This also reveals a token that was created but never
    // returned in a reply.
    const auto tokenRows = [&](const std::string& username) {
        auto st = db->prepare("SELECT COUNT(*) FROM tokens t JOIN users u ON u.uid = t.uid WHERE u.username = ?");
        st.bindAll(username);
        st.step();
        return st.i64(0);
    };
    struct Case {
        const char* username;
        int calls;
        bool together; // all at once on their own connections, or one after another
    };
    // The first case checks that later calls notice a renewal already made, the second that
    // simultaneous calls do not each make one. Separate users keep the row counts independent.
    for (const Case c : {Case{"alice", 6, false}, Case{"bruno", 8, true}}) {
        const std::string token = signUp(c.username);
        // Into the session's last day.
        m_server->clock().advance(m_settings.tokenTtlMs - m_settings.tokenRenewMs + 1000);
        // Sized before the threads start, so each call writes to its own element and needs no
        // lock.
        std::vector<Reply> replies(static_cast<std::size_t>(c.calls));
        const auto one = [&](std::size_t i) { replies[i] = call("pet/kh/plaza/claimStatus", {}, token); };
        if (c.together) {
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < replies.size(); ++i) {
                threads.emplace_back(one, i);
            }
            for (auto& t : threads) {
                t.join();
            }
        } else {
            for (std::size_t i = 0; i < replies.size(); ++i) {
                one(i);
            }
        }
        std::vector<std::string> renewed;
        for (const Reply& r : replies) {
            // The calls that did not get the new token must still succeed with the old one.
            EXPECT_EQ(r.body["code"], 0) << c.username << ": " << r.raw;
            if (r.body.contains("vk_uni_token")) {
                renewed.push_back(r.body["vk_uni_token"]["token"]);
            }
        }
        // An ASSERT, because renewed[0] is read below and must exist.
        ASSERT_EQ(renewed.size(), 1U) << c.username;
        // Two rows are the sign-up token and its one renewal.
        EXPECT_EQ(tokenRows(c.username), 2) << c.username;
        // The fresh token has a whole lifetime ahead and is not renewed again.
        const Reply next = call("pet/kh/plaza/claimStatus", {}, renewed[0]);
        EXPECT_EQ(next.body["code"], 0);
        EXPECT_FALSE(next.body.contains("vk_uni_token")) << c.username;
        EXPECT_EQ(tokenRows(c.username), 2) << c.username;
    }
}

TEST_F(Accounts, RepeatedWrongPasswordsLockTheAccountForAWhile)
{
    signUp("alice");
    for (int i = 0; i < m_settings.loginAttempts; ++i) {
        // The attempt that uses up the allowance still gets the plain wrong-password code; the
        // lock shows from the next login on.
        EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "nope_12"}}).body["code"], 10102);
    }
    // Even the right password is refused during the lock, so the reply does not reveal that it was
    // right.
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 10103);
    // Advancing by exactly the lock time is enough to end it.
    m_server->clock().advance(m_settings.loginLockMs);
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 0);
}

class Lockout : public DevcloudTest {
protected:
    // The real hashing cost: guesses sent together are all being checked at once.
    void tune(Settings& s) override { s.pwhash = PwhashLevel::Interactive; }
};

// Checks that the limit on tries holds when many guesses are being hashed at the same moment, not
// just when they come one by one.
TEST_F(Lockout, ParallelGuessesGetNoMoreTriesAndTheRightPasswordWaitsForTheLockToEnd)
{
    signUp("alice");
    // 40 logins on their own connections; the 13th carries the right password
    // and goes out once the wrong ones before it were refused (or all answered).
    constexpr int kLogins = 40;
    constexpr int kRight = 12;
    std::vector<Json> codes(kLogins);
    std::atomic<int> answered{0};
    std::atomic<bool> refused{false};
    const auto login = [&](int i) {
        const Reply r = call("user/pub/login", {{"username", "alice"}, {"password", i == kRight ? "secret_1" : "nope_12"}});
        // A reply without a code gives a null value here instead of an exception, which would end
        // the process from inside a thread. The check after the joins then reports it.
        codes[static_cast<std::size_t>(i)] = r.body.value("code", Json());
        refused = refused || codes[static_cast<std::size_t>(i)] == 10103;
        ++answered;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kLogins; ++i) {
        // Only the thirteenth login waits here. The count of answers ends the wait even if none of
        // the twelve before it was refused, so the test cannot hang.
        while (i == kRight && !refused && answered < kRight) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        threads.emplace_back(login, i);
    }
    for (auto& t : threads) {
        t.join();
    }
    int wrongChecked = 0;
    for (int i = 0; i < kLogins; ++i) {
        const Json& code = codes[static_cast<std::size_t>(i)];
        // No login may succeed, so a code of 0 fails here as well, whichever login it belongs to.
        EXPECT_TRUE(code == 10102 || code == 10103) << "login " << i + 1 << ": " << code;
        wrongChecked += code == 10102 ? 1 : 0;
    }
    // Must match exactly: more would mean that parallel guesses slipped past the limit, fewer that
    // the lock came too early.
    EXPECT_EQ(wrongChecked, m_settings.loginAttempts) << "wrong passwords checked before the lock";
    EXPECT_EQ(codes[kRight], 10103) << "the right password signed in past the lock";

    // Asked again once everything has settled: the lock still holds and ends only with time.
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 10103);
    m_server->clock().advance(m_settings.loginLockMs);
    EXPECT_EQ(call("user/pub/login", {{"username", "alice"}, {"password", "secret_1"}}).body["code"], 0);
}

class Uploads : public DevcloudTest {
protected:
    // A limit of 64 KiB lets the tests exceed it with a small body.
    void tune(Settings& s) override { s.maxUploadBytes = 64 * 1024; }

    // Posts the form as a client would, with the key and token taken from the upload options. The
    // file name is a parameter so that a test can send one containing a path.
    Reply upload(const Json& formData, const std::string& content, const std::string& fileName = "a.png")
    {
        httplib::Client cli("127.0.0.1", m_server->port());
        httplib::MultipartFormDataItems items = {{"key", formData["key"].get<std::string>(), "", ""},
                                                 {"token", formData["token"].get<std::string>(), "", ""},
                                                 {"file", content, fileName, "image/png"}};
        auto res = cli.Post("/storage/upload", items);
        Reply r;
        // No response at all becomes status 0, which matches none of the expected statuses, so the
        // test fails instead of reading an empty result.
        r.status = res ? res->status : 0;
        r.raw = res ? res->body : "";
        return r;
    }

    // Asks for an upload with parent-directory steps in both the path and the file name, so that
    // the test below can check that neither reaches the key.
    Json options(const std::string& token, const std::string& contentType = "image/png")
    {
        return call("user/pub/getUploadFileOptionsForExtStorage",
                    {{"cloudPath", "public/pets/pet-image/../../../etc/x.png"},
                     {"fileName", "../../x.png"},
                     {"contentType", contentType}},
                    token)
            .body;
    }
};

TEST_F(Uploads, OptionsNeedASessionAndAnImageType)
{
    EXPECT_EQ(options("")["code"], 30202);
    const std::string token = signUp("alice");
    EXPECT_EQ(options(token, "application/pdf")["code"], "INVALID_IMAGE");
    // One byte over the limit, 65537 against 65536, is refused from the announced size alone,
    // before any content is sent.
    const Json big = call("user/pub/getUploadFileOptionsForExtStorage",
                          {{"contentType", "image/jpeg"}, {"size", 64 * 1024 + 1}}, token)
                         .body;
    EXPECT_EQ(big["code"], "INVALID_IMAGE");
}

TEST_F(Uploads, StoredUnderServerChosenNamesAndCheckedOnArrival)
{
    const std::string token = signUp("alice");
    std::ifstream in(photoFile(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const Json opt = options(token);
    const std::string key = opt["data"]["fileID"];
    EXPECT_TRUE(startsWith(key, "public/uploads/")) << key;
    EXPECT_EQ(key.find(".."), std::string::npos);
    const Json form = opt["data"]["uploadFileOptions"]["formData"];

    Json forged = form;
    // One added character must be enough to make the token invalid.
    forged["token"] = form["token"].get<std::string>() + "0";
    EXPECT_EQ(upload(forged, png).status, 401);
    Json otherKey = form;
    // The token itself is genuine here; it must be refused because it was issued for a different
    // key.
    otherKey["key"] = "public/uploads/someone/else.png";
    EXPECT_EQ(upload(otherKey, png).status, 401);
    // Sent as "a.png" with an image type, so only a look at the content itself can lead to the
    // 415.
    EXPECT_EQ(upload(form, "%PDF-1.4 not an image").status, 415);
    // These bytes are no image either, yet the answer is 413, so the size is judged before the
    // content.
    EXPECT_EQ(upload(form, std::string(64 * 1024 + 1, 'x')).status, 413);

    // The same form was refused twice just above, for its content and its size, and still works: a
    // failed upload does not use up the policy. The path in the file name must have no effect on
    // where the file lands.
    EXPECT_EQ(upload(form, png, "../../../../tmp/evil.png").status, 200);
    // After one success the policy is spent, even for identical content.
    EXPECT_EQ(upload(form, png).status, 409);
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.png"));
    int stored = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_dir / "uploads")) {
        EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos);
        ++stored;
    }
    // One file in total also shows that none of the refused uploads left anything behind.
    EXPECT_EQ(stored, 1);

    // An expired policy is refused.
    const Json late = options(token)["data"]["uploadFileOptions"]["formData"];
    // The policy is otherwise untouched, so its age alone must lead to the 401.
    m_server->clock().advance(m_settings.uploadPolicyTtlMs + 1);
    EXPECT_EQ(upload(late, png).status, 401);
}

// Big enough that storing one takes a while, so racing uploads overlap; the
// bytes after the PNG signature are not checked.
class RacingUploads : public DevcloudTest {};

TEST_F(RacingUploads, APolicyTakesOneUploadEvenWhenTheyRace)
{
    const std::string token = signUp("alice");
    struct Case {
        int racers;
        std::size_t bytes;
    };
    std::size_t stored = 0;
    // Goes from few large uploads to many small ones, to vary how the requests overlap. Each round
    // fetches its own policy, since the previous one is spent.
    for (const Case c : {Case{2, 6 << 20}, Case{4, 2 << 20}, Case{8, 1 << 20}, Case{8, 64 << 10}}) {
        const Json opt = call("user/pub/getUploadFileOptionsForExtStorage", {{"contentType", "image/png"}}, token).body;
        const Json form = opt["data"]["uploadFileOptions"]["formData"];
        std::string content = "\x89PNG\r\n\x1a\n";
        // Pads the eight signature bytes up to the full size, so c.bytes is the length of the
        // whole file.
        content.resize(c.bytes, 'x');
        std::vector<int> statuses(static_cast<std::size_t>(c.racers));
        std::barrier ready(c.racers);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads are
            // running.
            threads.emplace_back([&, i] {
                httplib::Client cli("127.0.0.1", m_server->port());
                const httplib::MultipartFormDataItems items = {{"key", form["key"].get<std::string>(), "", ""},
                                                               {"token", form["token"].get<std::string>(), "", ""},
                                                               {"file", content, "a.png", "image/png"}};
                // Client and form are built before this point, so that the posts themselves start
                // as close together as possible.
                ready.arrive_and_wait();
                const auto res = cli.Post("/storage/upload", items);
                statuses[i] = res ? res->status : 0;
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        const auto count = [&](int status) { return std::count(statuses.begin(), statuses.end(), status); };
        // With 8 racers, exactly one gets 200 and the other seven get 409. A request without a
        // response counts as 0 and breaks one of the two sums.
        EXPECT_EQ(count(200), 1) << c.racers << " racers of " << c.bytes << " bytes";
        EXPECT_EQ(count(409), c.racers - 1) << c.racers << " racers of " << c.bytes << " bytes";
        // Each round adds one winner to the same directory, so the expected number of files grows
        // from 1 to 4 over the four rounds.
        ++stored;
        // Losers leave no file behind.
        const auto files = std::distance(std::filesystem::directory_iterator(m_dir / "uploads"),
                                         std::filesystem::directory_iterator());
        EXPECT_EQ(static_cast<std::size_t>(files), stored) << c.racers << " racers of " << c.bytes << " bytes";
    }
}

} // namespace
} // namespace devcloud::test
