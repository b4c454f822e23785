// Reading the cloud's loosely typed answers: the shared tolerant readers, and the records built
// with them. Bad or odd values must give the documented defaults, never a crash.
#include "base/errors.h"
#include "data/models/action_regeneration.h"
#include "data/models/cloud_json.h"
#include "data/models/user_pet_detail.h"
#include "data/models/user_pet_list_item.h"

#include <QtTest>

using namespace tamora;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}
// The marker keeps an absent value apart from an empty text, which a plain value_or with an empty
// string would merge. The expected columns use the same marker.
QString optText(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("<none>");
}
} // namespace

// Slots ending in _data fill a table, and the slot with the same name minus that suffix runs once
// for each row. Both must agree on column names and types, since QFETCH looks columns up by name
// at run time.
class TestCloudRecords final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textReaders_data();
    void textReaders();
    void scalarReaders_data();
    void scalarReaders();
    void payloadAndMaps();
    void actionLabels_data();
    void actionLabels();
    void regenerationQuota_data();
    void regenerationQuota();
    void regenerationTasks();
    void regenerationKeysAndStatus();
    void regenerationResult();
    void petActionReading();
    void listRowReading();
    void listRowStatus_data();
    void listRowStatus();
    void listRowFailures_data();
    void listRowFailures();
    void detailReading();
    void detailOddActions();
};

void TestCloudRecords::textReaders_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("firstString");
    QTest::addColumn<QString>("firstTrimmedText");
    // Keys read in order: "a", then "b".
    QTest::newRow("first key wins") << R"({"a":"x","b":"y"})" << "x" << "x";
    QTest::newRow("missing and null skipped") << R"({"a":null,"b":"y"})" << "y" << "y";
    QTest::newRow("blank skipped, text trimmed") << R"({"a":"  ","b":" y "})" << "y" << "y";
    // The readers differ here: firstString takes the four letters "null" as a missing value and
    // moves on to "b", while firstTrimmedText returns them as ordinary text.
    QTest::newRow("text null is absent only for firstString") << R"({"a":"null","b":"y"})" << "y" << "null";
    QTest::newRow("number as text") << R"({"a":42})" << "42" << "42";
    QTest::newRow("flag as text") << R"({"a":true})" << "true" << "true";
    // firstString turns the list into its JSON text and stops there. firstTrimmedText accepts only
    // plain values, so it goes on to "b".
    QTest::newRow("list skipped only by the lenient reader") << R"({"a":[1],"b":"y"})" << "[1]" << "y";
    QTest::newRow("nothing usable") << R"({"a":"","b":null})" << "<none>" << "<none>";
    // A top-level list has no members to look up. Both readers answer with nothing rather than
    // throw.
    QTest::newRow("not an object") << R"([1,2])" << "<none>" << "<none>";
}

void TestCloudRecords::textReaders() {
    QFETCH(QString, json);
    QFETCH(QString, firstString);
    QFETCH(QString, firstTrimmedText);
    const Json j = Json::parse(json.toStdString());
    QCOMPARE(optText(tamora::firstString(j, {"a", "b"})), firstString);
    QCOMPARE(optText(tamora::firstTrimmedText(j, {"a", "b"})), firstTrimmedText);
}

void TestCloudRecords::scalarReaders_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("intValue");
    QTest::addColumn<bool>("isTrue");
    // Three outcomes are needed because an absent flag is not the same as false: the quota reader
    // works out eligibility itself only when no flag is given.
    QTest::addColumn<int>("flag"); // -1 absent, 0 false, 1 true
    QTest::newRow("integer") << "1" << qint64(1) << true << 1;
    // 2.9 is cut to 2, not rounded to 3. As a flag any non-zero number here counts as true, but
    // isTrueValue is stricter and rejects it.
    QTest::newRow("float truncated") << "2.9" << qint64(2) << false << 1;
    QTest::newRow("negative float truncated") << "-2.9" << qint64(-2) << false << 1;
    // The number is read after trimming, yet the text is no flag: among the texts tried here only
    // "1", "TRUE" and " 0 " are understood as one.
    QTest::newRow("numeric text") << R"(" 17 ")" << qint64(17) << false << -1;
    // The text "1" is where the two flag readers part: flagValue takes it as true, isTrueValue
    // does not, although it accepts the number 1 and the text "TRUE".
    QTest::newRow("text one") << R"("1")" << qint64(1) << false << 1;
    QTest::newRow("text TRUE") << R"("TRUE")" << qint64(0) << true << 1;
    QTest::newRow("text zero") << R"(" 0 ")" << qint64(0) << false << 0;
    // A text has to be a number as a whole. The leading 12 is not salvaged, so the result is 0.
    QTest::newRow("garbage text") << R"("12abc")" << qint64(0) << false << -1;
    QTest::newRow("boolean false") << "false" << qint64(0) << false << 0;
    QTest::newRow("null") << "null" << qint64(0) << false << -1;
    QTest::newRow("object") << R"({"x":1})" << qint64(0) << false << -1;
}

void TestCloudRecords::scalarReaders() {
    QFETCH(QString, json);
    QFETCH(qint64, intValue);
    QFETCH(bool, isTrue);
    QFETCH(int, flag);
    const Json j = Json::parse(json.toStdString());
    QCOMPARE(tamora::intValue(&j), intValue);
    QCOMPARE(isTrueValue(&j), isTrue);
    const auto f = flagValue(&j);
    QCOMPARE(f ? int(*f) : -1, flag);
}

void TestCloudRecords::payloadAndMaps() {
    const Json wrapped = parse(R"({"code":0,"data":{"items":[]}})");
    QCOMPARE(payloadOf(wrapped), parse(R"({"items":[]})"));
    const Json notObject = parse(R"({"code":0,"data":[1],"items":[2]})");
    // Comparing addresses shows that the envelope itself comes back, by reference and not as a
    // copy. The result is therefore usable only as long as the envelope lives, which is why it is
    // a named variable here.
    QCOMPARE(&payloadOf(notObject), &notObject);

    const Json row = parse(R"({"pet":{"name":"Mimi"},"list":[1],"n":null,"t":"1700","u":null})");
    QCOMPARE(mapValue(member(row, "pet")), std::optional(parse(R"({"name":"Mimi"})")));
    QVERIFY(!mapValue(member(row, "list")));
    // A lookup that finds nothing can be passed straight on to mapValue, so callers need no check
    // in between.
    QVERIFY(!mapValue(member(row, "missing")));
    // The null under "n" is skipped and the text "1700" is read as a number. When no key yields
    // anything, as on the next line, the answer is 0, which cannot be told from a stored 0.
    QCOMPARE(firstIntValue(row, {"n", "t"}), qint64(1700));
    QCOMPARE(firstIntValue(row, {"n", "u", "missing"}), qint64(0));
}

void TestCloudRecords::actionLabels_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label"); // "<none>" for absent
    QTest::addColumn<QString>("shown");
    QTest::newRow("chinese label kept, trimmed") << "feed" << " 吃饭饭 " << "吃饭饭";
    // A label without Chinese text gives way to the name known for the key, so the user does not
    // see a mix of languages.
    QTest::newRow("english label replaced by catalogue") << "feed" << "Feed" << "喂食";
    // The key is trimmed, put in lower case and has its hyphen turned into an underscore before
    // the lookup, so " Walk-Left " finds walk_left.
    QTest::newRow("catalogue key in any case with hyphen") << " Walk-Left " << "<none>" << "行走";
    QTest::newRow("common server key") << "lie-down" << "Lie down" << "趴下";
    QTest::newRow("another common key") << "GREET" << "<none>" << "打招呼";
    // With neither a Chinese label nor a known key, a general wording is shown. The server's
    // English label is dropped even though it is the only text given.
    QTest::newRow("unknown key") << "moonwalk" << "Moonwalk" << "其他动作";
    QTest::newRow("empty everything") << "" << "" << "其他动作";
}

void TestCloudRecords::actionLabels() {
    QFETCH(QString, key);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    // The marker becomes a missing label. An empty label stays a present but empty text, so both
    // cases are covered.
    const std::optional<QString> given = label == u"<none>" ? std::nullopt : std::optional(label);
    QCOMPARE(actionDisplayLabel(key, given), shown);
}

void TestCloudRecords::regenerationQuota_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("eligible");
    QTest::addColumn<qint64>("remaining");
    // What remains is the limit less the used and running ones: 3 - 1 - 1 = 1. With no "eligible"
    // member, the positive limit makes the record eligible.
    QTest::newRow("remaining computed") << R"({"limit":3,"used":1,"inProgress":1})" << true << qint64(1);
    // 2 - 3 - 1 = -2, which is raised to 0. The record still counts as eligible, so that answer
    // follows from the limit and not from what remains.
    QTest::newRow("computed never below 0") << R"({"limit":2,"used":3,"inProgress":1})" << true << qint64(0);
    QTest::newRow("given remaining capped by limit") << R"({"limit":2,"remaining":5})" << true << qint64(2);
    // A limit of 0 would cap everything to 0, so here the given remaining of 2 serves as its own
    // cap. Being eligible comes from the explicit flag.
    QTest::newRow("limit 0: cap is the given remaining") << R"({"limit":0,"remaining":2,"eligible":true})" << true << qint64(2);
    QTest::newRow("numeric text") << R"({"limit":"5","used":"2.0","remaining":" 3 "})" << true << qint64(3);
    // An explicit flag overrides what the limit suggests, and it may arrive as text. The remaining
    // count is reported all the same.
    QTest::newRow("eligible 0 wins over quota") << R"({"limit":3,"remaining":3,"eligible":"0"})" << false << qint64(3);
    QTest::newRow("no eligible, limit 0") << R"({"limit":0,"remaining":1})" << false << qint64(1);
    QTest::newRow("empty object") << R"({})" << false << qint64(0);
    // Values that leave no valid quota read as none instead of making the record unreadable.
    QTest::newRow("negative limit, no remaining") << R"({"limit":-1,"used":0,"eligible":true})" << false << qint64(0);
    QTest::newRow("negative cap") << R"({"limit":0,"remaining":-2,"eligible":true})" << false << qint64(0);
    // The remaining count of 1 survives because it was given and is valid by itself; only the
    // eligibility is withdrawn.
    QTest::newRow("negative limit with remaining") << R"({"limit":-4,"remaining":1})" << false << qint64(1);
}

void TestCloudRecords::regenerationQuota() {
    QFETCH(QString, json);
    QFETCH(bool, eligible);
    QFETCH(qint64, remaining);
    const auto s = ActionRegenerationSummary::fromJson(Json::parse(json.toStdString()));
    QCOMPARE(s.eligible, eligible);
    QCOMPARE(s.remaining, remaining);
}

void TestCloudRecords::regenerationTasks() {
    const auto s = ActionRegenerationSummary::fromJson(parse(R"({
        "limit": 5,
        "recentTasks": [
            {"regenerationId": "r1", "actionKey": "headpat", "status": "SUCCEEDED", "completedAt": 200},
            {"regenerationId": "r2", "actionKey": "feed", "status": "running"},
            {"taskId": "r3", "action": " PET_HEAD ", "status": "done", "updatedAt": 200},
            {"regenerationId": "r4", "actionKey": "pet_head", "status": "FAILED", "completedAt": 900},
            {"regenerationId": "", "actionKey": "feed"},
            {"id": "r5"},
            "not a task"
        ],
        "activeTasks": [
            {"regenerationId": "r2", "actionKey": "feed", "status": "RETRY", "updatedAt": 50},
            {"_id": "r6", "key": "play", "status": "QUEUED", "createdAt": 10}
        ]
    })"));
    // Of seven entries r1 to r4 are read. The blank id, r5 with no action and the plain text are
    // passed over one by one, without losing the rest of the list. The ids and actions also arrive
    // under other names, such as "taskId" and "action".
    QCOMPARE(s.recentTasks.size(), 4); // tasks without both ids are skipped
    QCOMPARE(s.activeTasks.size(), 2);

    const auto all = s.allTasks();
    QStringList ids;
    for (const auto& t : all) ids << t.id;
    // Four recent and two active tasks give five, because r2 is in both lists. It keeps its place
    // among the recent ones but takes the values of the active entry; r6, known only as active,
    // goes to the end.
    QCOMPARE(ids, QStringList({"r1", "r2", "r3", "r4", "r6"}));
    QCOMPARE(all[1].status, ActionRegenerationTaskStatus::retry); // the active entry's values
    QCOMPARE(all[1].updatedAt, qint64(50));

    // r1 and r3 both succeeded at time 200: the later in the list wins; the failed r4 never does.
    const auto latest = s.latestSucceededForAction(QStringLiteral("headpat"));
    // The action is matched by alias, so "headpat" also finds " PET_HEAD ". r3 has no completion
    // time, and its update time of 200 draws level with r1. r4 has the later time 900 but failed.
    QVERIFY(latest);
    QCOMPARE(latest->id, QStringLiteral("r3"));
    QVERIFY(!s.latestSucceededForAction(QStringLiteral("feed"))); // only active/running
    QVERIFY(!s.latestSucceededForAction(QStringLiteral("play")));

    // A task's time falls back from completion to update to creation.
    ActionRegenerationTask t;
    t.createdAt = 5;
    QCOMPARE(t.time(), qint64(5));
    t.updatedAt = 7;
    QCOMPARE(t.time(), qint64(7));
    t.completedAt = 9;
    QCOMPARE(t.time(), qint64(9));

    try {
        // Read on its own, an incomplete task throws; it is the summary that turns such a failure
        // into a skipped entry. Catching by hand allows the message to be compared as well as the
        // type.
        ActionRegenerationTask::fromJson(parse(R"({"actionKey":"feed"})"));
        QFAIL("a task without an id must not read");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), QStringLiteral("动作重做任务缺少 regenerationId 或 actionKey"));
    }
}

void TestCloudRecords::regenerationKeysAndStatus() {
    // Two pairs of names count as the same action: headpat with pet_head, and shake with
    // handshake. Both sides are trimmed and compared without regard to case, in either order.
    QVERIFY(regenerationActionMatches(QStringLiteral(" HeadPat "), QStringLiteral("pet_head")));
    QVERIFY(regenerationActionMatches(QStringLiteral("shake"), QStringLiteral("HANDSHAKE ")));
    QVERIFY(regenerationActionMatches(QStringLiteral("Feed"), QStringLiteral("feed")));
    QVERIFY(!regenerationActionMatches(QStringLiteral("headpat"), QStringLiteral("handshake")));
    // Hyphen and underscore stay different here, unlike in the label lookup, which treats them
    // alike. The two normalisations must not be swapped for one another.
    QVERIFY(!regenerationActionMatches(QStringLiteral("walk-left"), QStringLiteral("walk_left")));

    using S = ActionRegenerationTaskStatus;
    // Several server words lead to one status, with case and outer blanks ignored. "CANCELLED" has
    // no status of its own and reads as unknown, the same as a missing text.
    const std::pair<const char*, S> rows[] = {
        {"PENDING", S::pending}, {" queued ", S::pending},    {"Processing", S::running}, {"RETRYING", S::retry},
        {"success", S::succeeded}, {"COMPLETED", S::succeeded}, {"error", S::failed},    {"CANCELLED", S::unknown},
    };
    for (const auto& [text, status] : rows) {
        QCOMPARE(actionRegenerationTaskStatusFromText(QString::fromLatin1(text)), status);
    }
    QCOMPARE(actionRegenerationTaskStatusFromText(std::nullopt), S::unknown);
    // A retry counts as still going on, so the task is not yet at its end.
    QVERIFY(isTerminal(S::succeeded) && isTerminal(S::failed) && !isTerminal(S::retry));
}

void TestCloudRecords::regenerationResult() {
    const auto result = ActionRegenerationResult::fromAnswer(parse(R"({"code":0,"data":{
        "task":{"regenerationId":"r9","actionKey":"feed","status":"PENDING","createdAt":1},
        "regeneration":{"limit":2,"used":0,"inProgress":1}}})"));
    QCOMPARE(result.task.id, QStringLiteral("r9"));
    // 2 - 0 - 1 = 1: the running task already takes one from the quota.
    QCOMPARE(result.summary.remaining, qint64(1));

    // The task may be the payload itself, and the summary may sit beside "data".
    const auto flat = ActionRegenerationResult::fromAnswer(parse(R"({"code":0,
        "data":{"regenerationId":"r10","actionKey":"play","status":"RUNNING"},
        "regeneration":{"limit":1,"remaining":0}})"));
    QCOMPARE(flat.task.id, QStringLiteral("r10"));
    // Nothing remains, yet the record is eligible, because the limit of 1 is positive and no flag
    // says otherwise.
    QVERIFY(flat.summary.eligible);

    // The first answer has a quota but no task, the second a task but no quota. Both halves are
    // required, and either gap gives the same message.
    for (const char* bad : {R"({"code":0,"data":{"regeneration":{"limit":2}}})",
                            R"({"code":0,"data":{"task":{"regenerationId":"r1","actionKey":"feed"}}})"}) {
        try {
            ActionRegenerationResult::fromAnswer(parse(bad));
            QFAIL(bad);
        } catch (const FormatException& e) {
            QCOMPARE(e.message(), QStringLiteral("动作重做响应缺少 task 或 regeneration"));
        }
    }
}

void TestCloudRecords::petActionReading() {
    // A lone "name" serves as key and as file name, and the label is looked up from the key.
    // Missing address and size stay empty, while a missing expiry becomes 0.
    const PetAction onlyName = PetAction::fromJson(parse(R"({"name":"sleep"})"));
    QCOMPARE(onlyName.key, QStringLiteral("sleep"));
    QCOMPARE(onlyName.fileName, std::optional<QString>(QStringLiteral("sleep")));
    QCOMPARE(onlyName.label, QStringLiteral("休眠"));
    QVERIFY(!onlyName.url);
    QVERIFY(!onlyName.size);
    QCOMPARE(onlyName.expiresAt, qint64(0));

    const PetAction full = PetAction::fromJson(parse(
        R"({"actionKey":"dance","title":"Dance","downloadUrl":"http:\/\/127.0.0.1/files/d.mp4?sig=1",
            "size":"2048","expiresAt":null,"urlExpiresAt":99})"));
    QCOMPARE(full.key, QStringLiteral("dance"));
    // "title" is accepted as a label, but being English it is replaced by the name known for
    // "dance".
    QCOMPARE(full.label, QStringLiteral("跳舞"));
    QCOMPARE(full.url, std::optional<QString>(QStringLiteral("http://127.0.0.1/files/d.mp4?sig=1")));
    QCOMPARE(full.size, std::optional<qint64>(2048));
    // The null under "expiresAt" does not settle the matter as 0; reading goes on to
    // "urlExpiresAt". The size, by contrast, arrives as text and is converted.
    QCOMPARE(full.expiresAt, qint64(99));

    // An address that does not parse is no address.
    QVERIFY(!PetAction::fromJson(parse(R"({"key":"feed","url":"http:\/\/exa mple.com/%zz"})")).url);
    try {
        // A key of blanks counts as missing, and the label cannot stand in for it.
        PetAction::fromJson(parse(R"({"label":"喂食","key":"  "})"));
        QFAIL("an action without a key must not read");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), QStringLiteral("宠物动作缺少 key"));
    }
}

void TestCloudRecords::listRowReading() {
    const auto generated = UserPetListItem::fromJson(parse(R"({
        "id":"ord_1","petId":"pet_1","sourceType":"generated","status":"COMPLETED","version":"pro",
        "acquiredAt":"1700","completedAt":1650,"coverUrl":" ","previewUrl":"http:\/\/127.0.0.1/c.png",
        "previewExpiresAt":2000,"isCurrent":"TRUE",
        "pet":{"name":"Mimi","category":"cat","age":"2","personality":"calm"}})"));
    QCOMPARE(generated.ref.sourceType, PetSourceType::generated);
    QCOMPARE(generated.ref.orderId, std::optional<QString>(QStringLiteral("ord_1")));
    // The list key joins the source with the id belonging to it, here the order id, so a generated
    // and a claimed pet cannot collide even when their ids are equal. The order id itself was read
    // from the plain "id".
    QCOMPARE(generated.listKey(), QStringLiteral("generated:ord_1"));
    QCOMPARE(generated.version, std::optional(PetVersion::pro));
    // The version stands on the row, not in the nested profile, and has to be carried over into
    // the pet.
    QCOMPARE(generated.pet.version, PetVersion::pro);
    QCOMPARE(generated.pet.name, QStringLiteral("Mimi"));
    QCOMPARE(generated.pet.category, PetCategory::cat);
    QCOMPARE(generated.pet.id, QStringLiteral("pet_1"));
    // The row's time of 1700 is not copied into the pet; callers must take it from the row itself.
    QCOMPARE(generated.pet.acquiredAt, qint64(0));
    QCOMPARE(generated.acquiredAt, qint64(1700));
    QCOMPARE(generated.completedAt, std::optional<qint64>(1650));
    // The cover address is only blanks, so the preview address is used, and the expiry of 2000
    // comes from the preview as well.
    QCOMPARE(generated.coverUrl, std::optional<QString>(QStringLiteral("http://127.0.0.1/c.png")));
    QCOMPARE(generated.coverExpiresAt, qint64(2000));
    QVERIFY(generated.isCurrent);
    // The source row is kept beside the values read from it, so members without a field of their
    // own are still reachable.
    QCOMPARE(generated.raw["id"], Json("ord_1"));

    // A claimed row takes its ids from the row and the profile, its name from the row when the
    // profile has none, and is never "generating".
    const auto claimed = UserPetListItem::fromJson(parse(R"({
        "_id":"clm_1","source":" Plaza-Claim ","petName":"Bobo","current":1,"claimedAt":5,
        "pet":{"_id":"pet_9","species":"dog","avatarUrl":"http:\/\/127.0.0.1/a.png"}})"));
    // " Plaza-Claim " is trimmed, and its case and hyphen are evened out before it is matched.
    QCOMPARE(claimed.ref.sourceType, PetSourceType::claimed);
    // Two members named "_id" must not be mixed up: the one in the profile is the pet's id, the
    // one on the row is the id of the claim.
    QCOMPARE(claimed.ref.petId, QStringLiteral("pet_9"));
    QCOMPARE(claimed.ref.claimId, std::optional<QString>(QStringLiteral("clm_1")));
    QCOMPARE(claimed.listKey(), QStringLiteral("claimed:clm_1"));
    QCOMPARE(claimed.pet.name, QStringLiteral("Bobo"));
    QCOMPARE(claimed.pet.category, PetCategory::dog);
    // The version is left empty rather than set to a default, so "not stated" remains visible to
    // callers.
    QVERIFY(!claimed.version);
    QVERIFY(!claimed.orderStatus);
    QVERIFY(!claimed.completedAt);
    QCOMPARE(claimed.acquiredAt, qint64(5));
    QCOMPARE(claimed.coverUrl, std::optional<QString>(QStringLiteral("http://127.0.0.1/a.png")));
    QVERIFY(claimed.isCurrent);
    // With no order status there is nothing to wait for, so the detail can be opened right away.
    QVERIFY(claimed.canOpenDetail());
    QVERIFY(!claimed.isGenerating());

    const auto bare = UserPetListItem::fromJson(parse(R"({"orderId":"o","petId":"p","isCurrent":"yes"})"));
    QCOMPARE(bare.pet.name, QStringLiteral("未命名宠物"));
    QCOMPARE(bare.pet.category, PetCategory::other);
    // The text "yes" is not among the accepted spellings of true, so the pet does not become the
    // current one. The row is still readable, with a stock name and the category other.
    QVERIFY(!bare.isCurrent);

    for (const char* row : {R"({"sourceType":"share_claim"})", R"({"source":" Share-Claim "})"}) {
        QVERIFY2(isShareClaimRow(parse(row)), row);
    }
    // A plain claim must not be taken for a share claim, although both words contain "claim".
    QVERIFY(!isShareClaimRow(parse(R"({"sourceType":"claim"})")));
}

void TestCloudRecords::listRowStatus_data() {
    QTest::addColumn<QString>("status"); // "<none>" for no status member
    QTest::addColumn<bool>("generating");
    QTest::addColumn<bool>("canOpen");
    QTest::newRow("no status counts as completed") << "<none>" << false << true;
    QTest::newRow("completed") << "COMPLETED" << false << true;
    QTest::newRow("paid") << "PAID" << true << false;
    // Lower case and a hyphen are accepted here too; the text is normalised before the status is
    // chosen.
    QTest::newRow("queued") << "generation-queued" << true << false;
    QTest::newRow("generating") << "GENERATING" << true << false;
    // A failed order is neither under way nor open to view. The two answers are therefore not
    // opposites, and one must not be derived by negating the other. An unknown text is treated
    // with the same caution.
    QTest::newRow("failed") << "GENERATION_FAILED" << false << false;
    QTest::newRow("unknown text") << "MYSTERY" << false << false;
}

void TestCloudRecords::listRowStatus() {
    QFETCH(QString, status);
    QFETCH(bool, generating);
    QFETCH(bool, canOpen);
    Json row = parse(R"({"orderId":"o1","petId":"p1"})");
    // The member is left out altogether for the marker row, which makes it an absent status and
    // not an empty text.
    if (status != u"<none>") row["status"] = status.toStdString();
    const auto item = UserPetListItem::fromJson(row);
    QCOMPARE(item.isGenerating(), generating);
    QCOMPARE(item.canOpenDetail(), canOpen);
}

void TestCloudRecords::listRowFailures_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("no pet id") << R"({"orderId":"o1","pet":{"name":"x"}})" << "宠物列表记录缺少 petId";
    // Without a source the row counts as generated, and that is why an order id is demanded.
    QTest::newRow("generated without order id") << R"({"petId":"p1"})" << "宠物列表记录缺少 orderId";
    // The order id does not stand in for the claim id; each source insists on its own kind.
    QTest::newRow("claimed without claim id") << R"({"petId":"p1","sourceType":"claimed","orderId":"o"})"
                                              << "宠物列表记录缺少 claimId";
}

void TestCloudRecords::listRowFailures() {
    QFETCH(QString, row);
    QFETCH(QString, message);
    try {
        UserPetListItem::fromJson(Json::parse(row.toStdString()));
        QFAIL("the row must not read");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestCloudRecords::detailReading() {
    SelectedPetRef requested;
    requested.petId = QStringLiteral("pet_1");
    requested.orderId = QStringLiteral("ord_1");
    const auto d = UserPetDetail::fromEnvelope(parse(R"({"code":0,"data":{"item":{
        "name":"  ","coverExpiresAt":null,"previewExpiresAt":"77","completedAt":12,
        "stats":{"intimacy":80},"leveling":{"growthPoints":4},
        "profile":{"petName":"Mimi","category":"dog","breed":"柴犬","temperament":"calm","healthStatus":"good",
                   "avatarUrl":"http:\/\/127.0.0.1/a.png","expiresAt":5},
        "actions":{"feed":{"url":"http:\/\/127.0.0.1/f.mp4"},"play":{"key":"dance","label":"Dance"},"bad":3},
        "regeneration":{"limit":2,"used":1}}}})"), requested);
    // The answer carries no ids, so the reference that was asked for is kept. That is why it is
    // passed in along with the envelope.
    QCOMPARE(d.ref, requested);
    QCOMPARE(d.name, QStringLiteral("Mimi")); // a blank entity name falls through to the profile
    QCOMPARE(d.species, QStringLiteral("dog"));
    QCOMPARE(d.breed, QStringLiteral("柴犬"));
    QCOMPARE(d.personality, QStringLiteral("calm"));
    QCOMPARE(d.health, QStringLiteral("good"));
    QCOMPARE(d.coverUrl, std::optional<QString>(QStringLiteral("http://127.0.0.1/a.png")));
    // The null is passed over in favour of the preview's "77", read as a number. The profile's
    // expiry of 5 is not used, even though the cover address did come from the profile.
    QCOMPARE(d.coverExpiresAt, qint64(77)); // entity only
    QCOMPARE(d.profile["breed"], Json("柴犬"));
    QCOMPARE(d.stats, parse(R"({"intimacy":80})"));
    // No time of acquisition is given, so the completion time 12 stands in for it.
    QCOMPARE(d.acquiredAt(), qint64(12));
    // Here the actions form an object instead of a list. The member "bad" holds a number and is
    // left out without spoiling the other two.
    QCOMPARE(d.actions.size(), 2);
    QCOMPARE(d.actions[0].key, QStringLiteral("feed")); // the member's name
    QCOMPARE(d.actions[1].key, QStringLiteral("dance")); // the value's own key
    QCOMPARE(d.actions[1].label, QStringLiteral("跳舞"));
    QVERIFY(d.regeneration);
    // 2 - 1 = 1, since no running task is reported.
    QCOMPARE(d.regeneration->remaining, qint64(1));
    QCOMPARE(d.copyWith(QStringLiteral("Lulu")).name, QStringLiteral("Lulu"));
    // Only the name is replaced in the copy; the actions come along unchanged.
    QCOMPARE(d.copyWith(QStringLiteral("Lulu")).actions, d.actions);

    // A bare detail: defaults everywhere, the requested reference kept, no actions, no quota.
    const auto bare = UserPetDetail::fromEnvelope(parse(R"({"code":0,"data":{"actions":[]}})"), requested);
    QCOMPARE(bare.name, QStringLiteral("未命名宠物"));
    QCOMPARE(bare.species, QStringLiteral("other"));
    QCOMPARE(bare.version, PetVersion::standard);
    QVERIFY(bare.actions.isEmpty());
    QVERIFY(bare.actionsByKey.empty());
    // A missing quota stays empty here. That differs from a present but impossible one, which
    // reads as a quota with nothing left.
    QVERIFY(!bare.regeneration);
    QCOMPARE(bare.ref, requested);
}

void TestCloudRecords::detailOddActions() {
    SelectedPetRef requested;
    requested.sourceType = PetSourceType::claimed;
    requested.petId = QStringLiteral("pet_2");
    requested.claimId = QStringLiteral("clm_2");
    // Two actions that trim to one key, one without an address, one without a key, one not an
    // object: the unreadable ones are left out, the list keeps both "feed", the map the later.
    const auto d = UserPetDetail::fromEnvelope(parse(R"({"item":{"sourceType":"claim","artifacts":[
        {"key":"feed","url":"http:\/\/127.0.0.1/1.mp4"},
        {"key":" feed ","url":"http:\/\/127.0.0.1/2.mp4"},
        {"key":"play"},
        {"label":"无名"},
        "idle"],
        "regeneration":{"limit":-1}}})"), requested);
    // The item sits directly in the envelope without a "data" wrapper, its actions arrive under
    // "artifacts", and "claim" is read as the claimed source of the request.
    QCOMPARE(d.ref, requested);
    QCOMPARE(d.actions.size(), 3);
    // The list has three entries but the map two, because " feed " is trimmed to the key that is
    // already there. Code that needs one clip for each key should use the map; the list may repeat
    // a key.
    QCOMPARE(d.actionsByKey.size(), std::size_t(2));
    QCOMPARE(d.actionsByKey.at(QStringLiteral("feed")).url, std::optional<QString>(QStringLiteral("http://127.0.0.1/2.mp4")));
    // An action without an address is kept, so finding a key in the map does not mean there is
    // something to load.
    QVERIFY(!d.actionsByKey.at(QStringLiteral("play")).url);
    // An impossible quota leaves the detail readable.
    QVERIFY(d.regeneration);
    QVERIFY(!d.regeneration->eligible);
    // The limit of -1 gives no negative count: what remains is held at 0.
    QCOMPARE(d.regeneration->remaining, qint64(0));
}

QTEST_GUILESS_MAIN(TestCloudRecords)
#include "test_cloud_records.moc"
