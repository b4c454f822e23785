// Reading the plaza's claim status, claim answers and pet details as the server may shape them,
// and the claim area's label and action for each situation.
#include "base/errors.h"
#include "features/plaza/plaza_claim_flow.h"
#include "features/plaza/plaza_claim_models.h"
#include "features/plaza/plaza_detail_models.h"

#include <QtTest>

// Feeds literal server answers to the plaza's readers and compares the resulting quotas, claims
// and details field by field, with no network or widgets. Claim results are then applied to a
// status to check how the counts move, and the claim area's rules are run over hand-built inputs.
// Each test builds its own values and shares no state, so order does not matter. The metatype
// declaration lets those inputs travel as a test data column; it has to stand at global scope,
// before the first use of that column.
Q_DECLARE_METATYPE(tamora::ClaimAreaInputs)

using namespace tamora;

namespace {
// The result is dereferenced unchecked, so the text must be well-formed JSON. Shapes the readers
// should reject still have to parse here first.
Json parse(const char* text) {
    return *parseJson(text);
}

// Builds a status with a cat limit of 1 and derives used from remaining: 1 gives used 0, and 0
// gives used 1. Pass only 0 or 1, since a larger value would make used negative. The dog quota
// stays untouched at one, so a cat claim can be judged alone.
ClaimStatus statusWithCat(qint64 remaining, std::map<QString, ClaimedPetRecord> claimed = {}) {
    ClaimStatus s;
    s.quotas[ClaimCategory::cat] = {ClaimCategory::cat, 1, 1 - remaining, remaining};
    s.quotas[ClaimCategory::dog] = {ClaimCategory::dog, 1, 0, 1};
    s.claimed = std::move(claimed);
    return s;
}
} // namespace

// Qt Test pairs a slot with its table by name: readsQuotas runs once per row of readsQuotas_data.
// Renaming one means renaming the other.
class TestPlazaRecords final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsQuotas_data();
    void readsQuotas();
    void readsClaimedRecords();
    void readsClaimResultsAndCountsThem();
    void readsDetailsAndTheirPreview();
    void claimAreaRules_data();
    void claimAreaRules();
};

// Column names and types must match the QFETCH lines of the test. The ll suffixes matter because a
// streamed value has to have exactly the column's type; a plain 1 is an int and would abort the
// run.
void TestPlazaRecords::readsQuotas_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<qint64>("catLimit");
    QTest::addColumn<qint64>("catUsed");
    QTest::addColumn<qint64>("catRemaining");
    QTest::addColumn<qint64>("dogRemaining");
    // Without a remaining field it is derived as limit minus used, 1 - 1 = 0. The missing dog
    // entry reads as zero.
    QTest::newRow("quotas object, used up") << R"({"data":{"quotas":{"cat":{"limit":1,"used":1}}}})" << 1ll << 1ll << 0ll << 0ll;
    QTest::newRow("server's own shape") << R"({"data":{"quotas":{"cat":{"limit":2,"used":1,"remaining":1},"dog":{"limit":2,"used":0,"remaining":2}}}})"
                                        << 2ll << 1ll << 1ll << 2ll;
    // A bare flag stands for a quota of one: available gives limit 1, used 0, remaining 1. There
    // is also no data wrapper here, so the reader has to accept the root object itself.
    QTest::newRow("availability flag only") << R"({"cat":{"available":true}})" << 1ll << 0ll << 1ll << 0ll;
    // Claimed turns the implied single quota into a used one, and the text "yes" counts as true
    // for the dog.
    QTest::newRow("claimed flag only") << R"({"cat":{"available":false,"claimed":true},"dog":{"available":"yes"}})" << 1ll << 1ll << 0ll << 1ll;
    QTest::newRow("flat Limit/Used keys") << R"({"data":{"catLimit":3,"catUsed":1}})" << 3ll << 1ll << 2ll << 0ll;
    // The limit "4" arrives as text and still counts, giving 4 - 1 = 3 for the cat. The dog's
    // stated remaining of 5 is kept even though its limit is 2.
    QTest::newRow("separate limits/used/remaining objects")
        << R"({"limits":{"cat":"4","dog":2},"used":{"cat":1},"remaining":{"dog":5}})" << 4ll << 1ll << 3ll << 5ll;
    // The server's used count is kept as sent; only the derived remaining, 1 - 3 = -2, is raised
    // to zero.
    QTest::newRow("used beyond the limit") << R"({"quotas":{"cat":{"limit":1,"used":3}}})" << 1ll << 3ll << 0ll << 0ll;
    // The cap is 2^30, or 1073741824. A remaining value alone does not imply a limit, which stays
    // zero.
    QTest::newRow("huge remaining is capped") << R"({"quotas":{"cat":{"remaining":99999999999}}})" << 0ll << 0ll << (1ll << 30) << 0ll;
    // A stated negative becomes zero; it is not replaced by limit minus used, which would give 1.
    QTest::newRow("negative remaining") << R"({"quotas":{"cat":{"limit":1,"remaining":-4}}})" << 1ll << 0ll << 0ll << 0ll;
    // A broken limit for one category must not cost the other category its quota.
    QTest::newRow("negative limit is no quota") << R"({"quotas":{"cat":{"limit":-1,"used":0},"dog":{"limit":1,"used":0}}})"
                                                << 0ll << 0ll << 0ll << 1ll;
    QTest::newRow("nothing usable") << R"({"data":{"quotas":"none"}})" << 0ll << 0ll << 0ll << 0ll;
}

void TestPlazaRecords::readsQuotas() {
    QFETCH(QString, body);
    QFETCH(qint64, catLimit);
    QFETCH(qint64, catUsed);
    QFETCH(qint64, catRemaining);
    QFETCH(qint64, dogRemaining);
    const ClaimStatus s = ClaimStatus::fromEnvelope(*parseJson(body.toStdString()));
    const ClaimQuota cat = s.quotaFor(ClaimCategory::cat);
    QCOMPARE(cat.limit, catLimit);
    QCOMPARE(cat.used, catUsed);
    QCOMPARE(cat.remaining, catRemaining);
    QCOMPARE(s.quotaFor(ClaimCategory::dog).remaining, dogRemaining);
    QCOMPARE(s.quotaFor(ClaimCategory::unsupported).remaining, 0);
}

void TestPlazaRecords::readsClaimedRecords() {
    // An array with one unreadable record, and a claim carried inside the dog's entry.
    const ClaimStatus list = ClaimStatus::fromEnvelope(parse(R"({"data":{)"
        R"("claimed":[{"plazaId":"plz_1","claimId":"c1","petId":"p1"},{"plazaId":"plz_2","claimId":"c2"},)"
        R"({"plaza_item_id":"plz_3","_id":"c3","pet":{"id":"p3"}}],)"
        R"("dog":{"limit":1,"claim":{"sourceId":"plz_4","id":"c4","petId":"p4"}}}})"));
    // Four claims go in and three come out: plz_2 has no pet id and is dropped without costing its
    // neighbours. plz_3 shows the alternative key spellings and a pet id nested in an object.
    QCOMPARE(list.claimed.size(), std::size_t(3));
    QCOMPARE(list.claimedRecord("plz_3"), std::optional<ClaimedPetRecord>({"plz_3", "c3", "p3"}));
    QCOMPARE(list.claimedRecord("plz_4")->reference().claimId, std::optional<QString>("c4"));
    QCOMPARE(list.claimedRecord("plz_4")->reference().sourceType, PetSourceType::claimed);
    QVERIFY(!list.claimedRecord("plz_2"));

    // An object keyed by plaza id.
    const ClaimStatus byId = ClaimStatus::fromEnvelope(parse(R"({"claims":{"plz_9":{"claimId":"c9","petId":"p9"},"bad":3}})"));
    QCOMPARE(byId.claimedRecord("plz_9"), std::optional<ClaimedPetRecord>({"plz_9", "c9", "p9"}));
    // The entry "bad" holds a number instead of an object and is skipped.
    QCOMPARE(byId.claimed.size(), std::size_t(1));
}

void TestPlazaRecords::readsClaimResultsAndCountsThem() {
    // The answer's own plaza id and category win over the request's, here deliberately different:
    // dog and "asked". "Cat" is recognised despite its capital.
    const ClaimResult fresh = ClaimResult::fromEnvelope(
        parse(R"({"code":0,"data":{"claim":{"claimId":"c1","petId":"p1","plazaItemId":"plz_1","category":"Cat"}}})"),
        ClaimCategory::dog, "asked");
    QCOMPARE(fresh, (ClaimResult{"plz_1", "c1", "p1", ClaimCategory::cat, false}));

    // The repeat flag may sit on the outer answer; the id and category fall back to the request.
    const ClaimResult repeat = ClaimResult::fromEnvelope(parse(R"({"idempotent":"TRUE","data":{"id":"c1","pet":{"_id":"p1"}}})"),
                                                         ClaimCategory::cat, "plz_1");
    QCOMPARE(repeat, (ClaimResult{"plz_1", "c1", "p1", ClaimCategory::cat, true}));

    // QFAIL leaves the test at once, so reaching the catch block is the only way on to the checks
    // below.
    try {
        ClaimResult::fromEnvelope(parse(R"({"data":{"claim":{"claimId":"c1"}}})"), ClaimCategory::cat, "plz_1");
        QFAIL("a claim without a pet id was read");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), QStringLiteral("领取结果缺少 claimId 或 petId"));
    }

    // The claim moves the cat quota from used 0, remaining 1 to used 1, remaining 0, and records
    // the pet under its plaza id.
    const ClaimStatus before = statusWithCat(1);
    const ClaimStatus after = before.afterClaim(fresh);
    QCOMPARE(after.quotaFor(ClaimCategory::cat), (ClaimQuota{ClaimCategory::cat, 1, 1, 0}));
    QCOMPARE(after.claimedRecord("plz_1"), std::optional<ClaimedPetRecord>({"plz_1", "c1", "p1"}));
    // A repeated claim spends nothing, and a spent quota never goes below zero.
    QCOMPARE(after.afterClaim(repeat).quotaFor(ClaimCategory::cat), after.quotaFor(ClaimCategory::cat));
    // A different plaza id without the repeat flag makes this a new claim, so used still rises
    // from 1 to 2 while remaining stays at zero.
    ClaimResult another = fresh;
    another.plazaId = "plz_2";
    QCOMPARE(after.afterClaim(another).quotaFor(ClaimCategory::cat).remaining, 0);
    QCOMPARE(after.afterClaim(another).quotaFor(ClaimCategory::cat).used, 2);
}

void TestPlazaRecords::readsDetailsAndTheirPreview() {
    // Mixes fallback spellings: species for the category, a nested profile for name and
    // temperament, and an expiry sent as text.
    const PlazaDetail d = PlazaDetail::fromEnvelope(parse(R"({"code":0,"data":{"item":{)"
        R"("id":"plz_7","species":"cat","coverUrl":"http://127.0.0.1/c.png","coverExpiresAt":"1700",)"
        R"("profile":{"name":"奶糖","temperament":"粘人"},)"
        R"("user_id":"u1","objectKey":"k","sourceUid":"s","PetId":"x","publisherName":"小林","claimable":true,)"
        R"("leveling":{"growthPoints":40},)"
        R"("actions":{"idle":{"url":"http://127.0.0.1/idle.mp4","expiresAt":99},)"
        R"("feed":{"videoUrl":"http://127.0.0.1/feed.mp4","label":"eat"},)"
        R"("walk":{"label":"走"}}}}})"));
    QCOMPARE(d.id, QStringLiteral("plz_7"));
    QCOMPARE(d.name, QStringLiteral("奶糖"));
    QCOMPARE(d.personality, QStringLiteral("粘人"));
    QCOMPARE(d.coverExpiresAt, 1700);
    // Keys come from the member names; the clip without an address is left out.
    QCOMPARE(d.actions.size(), 2);
    QVERIFY(d.actionsByKey.count("idle") && d.actionsByKey.count("feed") && !d.actionsByKey.count("walk"));
    // The label belonging to the key wins over the server's "eat".
    QCOMPARE(d.actionsByKey.at("feed").label, QStringLiteral("喂食"));
    // Extra keeps what is left after the known fields are taken out. The user, storage and source
    // identifiers and PetId must not appear in it, and the exact comparison catches any that do.
    QCOMPARE(d.extra, parse(R"({"publisherName":"小林","claimable":true})"));

    const UserPetDetail preview = plazaPreviewDetail(d);
    // A preview has no claimed pet behind it, so the plaza id serves as pet id and, prefixed with
    // "preview:", as claim id.
    QCOMPARE(preview.ref.petId, QStringLiteral("plz_7"));
    QCOMPARE(preview.ref.claimId, std::optional<QString>("preview:plz_7"));
    QCOMPARE(preview.version, PetVersion::standard);
    QCOMPARE(preview.raw, d.extra);
    QCOMPARE(preview.actionsByKey.at("idle").url, std::optional<QString>("http://127.0.0.1/idle.mp4"));
    QCOMPARE(preview.actionsByKey.at("idle").expiresAt, 99);
    QCOMPARE(preview.leveling, parse(R"({"growthPoints":40})"));

    // Only clips without addresses: no actions at all, so the stage keeps the cover.
    const PlazaDetail bare = PlazaDetail::fromEnvelope(parse(R"({"id":"p","actions":[{"key":"idle"},{"url":"http://x/y"}]})"));
    // The first entry has a key but no address, the second an address but no key; a clip needs
    // both.
    QVERIFY(bare.actions.isEmpty());
    try {
        PlazaDetail::fromEnvelope(parse(R"({"data":{"item":{"name":"无名"}}})"));
        QFAIL("a detail without an id was read");
    } catch (const FormatException& e) {
        QCOMPARE(e.message(), QStringLiteral("广场详情缺少 id"));
    }
}

void TestPlazaRecords::claimAreaRules_data() {
    QTest::addColumn<ClaimAreaInputs>("in");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("claimedEntry");
    // Actions are compared as int, which spares the enum a metatype declaration of its own.
    const auto none = int(ClaimAreaAction::none);
    const ClaimStatusState one{statusWithCat(1), false, std::nullopt};
    const ClaimStatusState spent{statusWithCat(0), false, std::nullopt};
    const ClaimStatusState owning{statusWithCat(0, {{"plz_1", {"plz_1", "c1", "p1"}}}), false, std::nullopt};
    // The four flags are adjacent bools passed by position, so a swapped pair still compiles. Rows
    // name flags only up to the last one they need.
    auto in = [](ClaimCategory c, ClaimStatusState s, bool claiming = false, bool activating = false, bool unsupported = false,
                 bool owned = false) { return ClaimAreaInputs{c, s, claiming, activating, unsupported, owned}; };
    // Ownership is decided before the quota: the cat quota here is spent, yet the pet can be
    // released.
    QTest::newRow("owned") << in(ClaimCategory::cat, owning, false, false, false, true) << "放出桌面"
                           << int(ClaimAreaAction::releaseOwned) << false << false;
    QTest::newRow("owned, releasing") << in(ClaimCategory::cat, owning, false, true, false, true) << "正在放出桌面..." << none << true
                                      << false;
    // Ownership is not known yet and a quota still appears free, so the running release has to win
    // or the area would offer a second claim.
    QTest::newRow("just claimed, status not counted yet")
        << in(ClaimCategory::cat, one, false, true) << "正在放出桌面..." << none << true << false;
    QTest::newRow("rabbit") << in(ClaimCategory::unsupported, one) << "暂不支持免费领取" << none << false << false;
    // The refusal outranks the one claim the status still shows.
    QTest::newRow("server refused") << in(ClaimCategory::cat, one, false, false, true) << "暂不支持免费领取" << none << false << false;
    QTest::newRow("claiming") << in(ClaimCategory::cat, one, true) << "正在领取..." << none << true << false;
    QTest::newRow("first load") << in(ClaimCategory::cat, {std::nullopt, true, std::nullopt}) << "正在查询领取额度..." << none
                                << false << false;
    // A default state is neither loading nor failed, yet it reads as a query under way, not as a
    // spent quota.
    QTest::newRow("not asked yet") << in(ClaimCategory::dog, {}) << "正在查询领取额度..." << none << false << false;
    // Retry is offered only because no status is held; the next row has the same error with a
    // status and keeps the claim button.
    QTest::newRow("load failed") << in(ClaimCategory::cat, {std::nullopt, false, QStringLiteral("网络异常")}) << "重试查询领取额度"
                                 << int(ClaimAreaAction::retryStatus) << false << false;
    QTest::newRow("old status kept after a failed reload")
        << in(ClaimCategory::cat, {statusWithCat(1), false, QStringLiteral("网络异常")}) << "免费领取（剩余 1 次）"
        << int(ClaimAreaAction::claim) << false << false;
    QTest::newRow("quota left") << in(ClaimCategory::cat, one) << "免费领取（剩余 1 次）" << int(ClaimAreaAction::claim) << false
                                << false;
    // The only row that shows the claimed pets entry: the quota is gone and this pet is not owned.
    QTest::newRow("quota spent") << in(ClaimCategory::cat, spent) << "免费领取额度已用完" << none << false << true;
}

void TestPlazaRecords::claimAreaRules() {
    QFETCH(ClaimAreaInputs, in);
    QFETCH(QString, label);
    QFETCH(int, action);
    QFETCH(bool, busy);
    QFETCH(bool, claimedEntry);
    const ClaimAreaView view = claimAreaView(in);
    QCOMPARE(view.label, label);
    QCOMPARE(int(view.action), action);
    QCOMPARE(view.busy, busy);
    QCOMPARE(view.showClaimedPetsEntry, claimedEntry);
}


// The guiless main creates no GUI application, so these tests need no display; adding a widget
// here would require QTEST_MAIN.
QTEST_GUILESS_MAIN(TestPlazaRecords)
#include "test_plaza_records.moc"
