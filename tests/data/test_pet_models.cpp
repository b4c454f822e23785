// JSON forms of the pet's value records: what is stored on disk must read back exactly, and
// hand-edited or older data must be read with the documented tolerances.
#include "base/errors.h"
#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_stats.h"
#include "data/models/selected_pet_ref.h"

#include <QtTest>

using namespace tamora;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}
// Gives the message of the FormatException that read throws, or a null string when read finishes
// normally. Callers take an empty result as success, so an exception with an empty message would
// look the same as no exception. Anything else thrown is not caught here and fails the running
// test.
QString failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}
// The closing brace is left off on purpose: users append optional members, starting with a comma,
// and then the brace. The version is "pro" because an unknown version reads as standard, so a pro
// result shows that the field was really read.
const char* kPetBase = R"({"id":"p1","name":"Mimi","category":"cat","age":"2","personality":"calm","version":"pro")";
} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table, and its partner then runs
// once per row. The class is defined in a .cpp file, so the moc output has to be included at the
// end.
class TestPetModels final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enumNames_data();
    void enumNames();
    void petRoundTripKeepsKeyOrder();
    void petReading_data();
    void petReading();
    void petRejectsWrongTypes_data();
    void petRejectsWrongTypes();
    void statsReading_data();
    void statsReading();
    void statsWritingAndCopy();
    void levelingRecomputesLevel();
    void referenceReading_data();
    void referenceReading();
    void referenceWritingAndEquality();
};

void TestPetModels::enumNames_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("category trims and lower-cases") << "category" << " Dog " << "dog";
    QTest::newRow("category cat") << "category" << "cat" << "cat";
    QTest::newRow("category unknown is other") << "category" << "rabbit" << "other";
    QTest::newRow("version exact") << "version" << "pro" << "pro";
    // Versions are matched exactly and fall back to standard, while categories are trimmed and
    // lower-cased first.
    QTest::newRow("version is case-sensitive") << "version" << "Pro" << "standard";
    QTest::newRow("version is not trimmed") << "version" << " common" << "standard";
    // Three accepted spellings collapse into one written name, so a source read as "plaza" is
    // written back as "claimed".
    QTest::newRow("source plaza-claim") << "source" << "Plaza-Claim" << "claimed";
    QTest::newRow("source claim") << "source" << " CLAIM " << "claimed";
    QTest::newRow("source plaza") << "source" << "plaza" << "claimed";
    QTest::newRow("source other") << "source" << "bought" << "generated";
}

// Sends the text through the enum's reader and then its writer, so the expected column holds the
// canonical spelling. A kind other than category or version lands in the source branch, even if it
// is a typo.
void TestPetModels::enumNames() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    if (kind == u"category") {
        QCOMPARE(petCategoryName(petCategoryFromName(text)), expected);
    } else if (kind == u"version") {
        QCOMPARE(petVersionName(petVersionFromName(text)), expected);
    } else {
        QCOMPARE(petSourceTypeApiValue(petSourceTypeFromApi(text)), expected);
    }
    // Does not depend on the row. An absent source means generated, which the reference rows
    // without a sourceType rely on.
    QCOMPARE(petSourceTypeFromApi(std::nullopt), PetSourceType::generated);
}

void TestPetModels::petRoundTripKeepsKeyOrder() {
    // The designated initializers have to follow the declaration order of the fields. Fields left
    // out keep the default pet's values, which is why the text below has id "draft", an empty age
    // and a null avatarPath.
    Pet pet = Pet::defaultPet().copyWith({.name = QStringLiteral("小白"),
                                          .category = PetCategory::dog,
                                          .version = PetVersion::pro,
                                          .acquiredAt = 1700000000000,
                                          .uploadedImagePaths = QStringList{QStringLiteral("/a.png")},
                                          .generatedAssetPaths = AssetPathMap{{QStringLiteral("idle"), QStringLiteral("/p/idle.mp4")}}});
    const std::string text = pet.toJson().dump();
    // Comparing the dumped text rather than parsed values makes the key order and the explicit
    // null part of the check.
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral(R"({"id":"draft","name":"小白","category":"dog","age":"","personality":"","version":"pro",)"
                            R"("acquiredAt":1700000000000,"avatarPath":null,"uploadedImagePaths":["/a.png"],)"
                            R"("generatedAssetPaths":{"idle":"/p/idle.mp4"}})"));
    QCOMPARE(Pet::fromJson(Json::parse(text)), pet);
    // copyWith cannot change the id and keeps omitted fields.
    QCOMPARE(pet.copyWith({.age = QStringLiteral("3")}).id, QStringLiteral("draft"));
    QCOMPARE(pet.copyWith({.age = QStringLiteral("3")}).name, QStringLiteral("小白"));
}

void TestPetModels::petReading_data() {
    QTest::addColumn<QString>("extra");
    QTest::addColumn<qint64>("acquiredAt");
    QTest::addColumn<QString>("idleAsset");
    QTest::addColumn<bool>("hasAvatar");
    QTest::newRow("nothing optional") << "" << qint64(0) << "" << false;
    // A null does not end the search for a time: the next key is tried, and its text "1234" is
    // converted to the number 1234.
    QTest::newRow("null acquiredAt falls back to completedAt text")
        << R"(,"acquiredAt":null,"completedAt":"1234")" << qint64(1234) << "" << false;
    // The fraction is cut off, not rounded: 99.9 gives 99.
    QTest::newRow("createdAt last") << R"(,"createdAt":99.9)" << qint64(99) << "" << false;
    // Asset values are lenient about numbers, whereas a numeric id is rejected.
    QTest::newRow("asset number becomes text") << R"(,"generatedAssetPaths":{"idle":5})" << qint64(0) << "5" << false;
    QTest::newRow("null collections and avatar")
        << R"(,"avatarPath":null,"uploadedImagePaths":null,"generatedAssetPaths":null)" << qint64(0) << "" << false;
    QTest::newRow("avatar text") << R"(,"avatarPath":"/x.png")" << qint64(0) << "" << true;
}

void TestPetModels::petReading() {
    QFETCH(QString, extra);
    QFETCH(qint64, acquiredAt);
    QFETCH(QString, idleAsset);
    QFETCH(bool, hasAvatar);
    const QByteArray json = QByteArray(kPetBase) + extra.toUtf8() + "}";
    const Pet pet = Pet::fromJson(Json::parse(json.toStdString()));
    QCOMPARE(pet.id, QStringLiteral("p1"));
    QCOMPARE(pet.version, PetVersion::pro);
    QCOMPARE(pet.acquiredAt, acquiredAt);
    QCOMPARE(pet.avatarPath.has_value(), hasAvatar);
    // An empty idleAsset means the row expects nothing of the map; it does not assert that the key
    // is absent.
    if (!idleAsset.isEmpty()) {
        QCOMPARE(pet.generatedAssetPaths.at(QStringLiteral("idle")), idleAsset);
    }
}

void TestPetModels::petRejectsWrongTypes_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("missing name") << QByteArray(R"({"id":"p","category":"cat","age":"","personality":"","version":"pro"})");
    QTest::newRow("numeric id") << QByteArray(R"({"id":7,"name":"","category":"cat","age":"","personality":"","version":"pro"})");
    // Here the raw string brings its own closing brace, unlike the extras in petReading.
    QTest::newRow("avatar number") << (QByteArray(kPetBase) + R"(,"avatarPath":3})");
    QTest::newRow("images object") << (QByteArray(kPetBase) + R"(,"uploadedImagePaths":{}})");
    QTest::newRow("assets list") << (QByteArray(kPetBase) + R"(,"generatedAssetPaths":[]})");
    // This is valid JSON, so parsing succeeds and the rejection has to come from Pet::fromJson.
    QTest::newRow("not an object") << QByteArray("[]");
}

void TestPetModels::petRejectsWrongTypes() {
    QFETCH(QByteArray, json);
    // Only a FormatException counts as a rejection. A type error from the JSON library would pass
    // through failureOf and fail the row.
    QVERIFY(!failureOf([&] { Pet::fromJson(Json::parse(json.toStdString())); }).isEmpty());
}

void TestPetModels::statsReading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("intimacy");
    QTest::addColumn<qint64>("today");
    QTest::newRow("clamped high") << QByteArray(R"({"intimacy":150,"satiety":50,"health":100})") << true << qint64(100) << qint64(0);
    QTest::newRow("clamped low") << QByteArray(R"({"intimacy":-4,"satiety":50,"health":100})") << true << qint64(0) << qint64(0);
    // A whole number written as 50.0 is still a float in JSON and is refused, although a pet's
    // createdAt accepts 99.9.
    QTest::newRow("float intimacy fails") << QByteArray(R"({"intimacy":50.0,"satiety":50,"health":100})") << false << qint64(0) << qint64(0);
    QTest::newRow("missing intimacy fails") << QByteArray(R"({"satiety":50,"health":100})") << false << qint64(0) << qint64(0);
    QTest::newRow("text count -3 is 0") << QByteArray(R"({"intimacy":1,"satiety":2,"health":3,"todayInteractions":"-3"})") << true << qint64(1) << qint64(0);
    // The cap of 2147483648 is one more than a signed 32-bit integer can hold, so the count needs
    // 64 bits.
    QTest::newRow("count clamped to 2^31")
        << QByteArray(R"({"intimacy":1,"satiety":2,"health":3,"todayInteractions":99999999999})") << true << qint64(1)
        << qint64(2147483648LL);
}

void TestPetModels::statsReading() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, intimacy);
    QFETCH(qint64, today);
    const Json j = Json::parse(json.toStdString());
    // In failing rows the two expected numbers are fillers and are never compared.
    if (!ok) {
        QVERIFY(!failureOf([&] { PetStats::fromJson(j); }).isEmpty());
        return;
    }
    const PetStats stats = PetStats::fromJson(j);
    QCOMPARE(stats.intimacy, intimacy);
    QCOMPARE(stats.todayInteractions, today);
}

void TestPetModels::statsWritingAndCopy() {
    PetStats stats;
    QCOMPARE(QString::fromStdString(stats.toJson().dump()),
             QStringLiteral(R"({"intimacy":50,"satiety":50,"health":100,"companionStartedAt":0,"interactionDay":0,"todayInteractions":0})"));
    QCOMPARE(stats.toString(), QStringLiteral("PetStats(intimacy: 50, satiety: 50, health: 100, companionStartedAt: 0, "
                                              "interactionDay: 0, todayInteractions: 0)"));
    // copyWith clamps like reading does: 120 becomes 100 and -1 becomes 0. The omitted health
    // stays at 100.
    const PetStats copy = stats.copyWith({.intimacy = 120, .satiety = -1, .todayInteractions = 7});
    QCOMPARE(copy.intimacy, qint64(100));
    QCOMPARE(copy.satiety, qint64(0));
    QCOMPARE(copy.health, qint64(100));
    QCOMPARE(copy.todayInteractions, qint64(7));
    QVERIFY(PetStats{} == PetStats::defaults());
    QVERIFY(!(copy == stats));
}

void TestPetModels::levelingRecomputesLevel() {
    // The stored level 9 is ignored, since 80 growth points give level 3. The repeated "x" is
    // dropped and first-seen order kept; the list is not refilled with the starting actions.
    const LevelingState s = LevelingState::fromJson(parse(R"({"growthPoints":80,"level":9,"unlockedActions":["x","x","giant"]})"));
    QCOMPARE(s.level, 3);
    QCOMPARE(s.unlockedActions, QStringList({QStringLiteral("x"), QStringLiteral("giant")}));
    // Growth points must be a JSON number; text is refused here, though PetStats accepts it for
    // todayInteractions.
    QVERIFY(!failureOf([] { LevelingState::fromJson(parse(R"({"growthPoints":"80"})")); }).isEmpty());
    QCOMPARE(QString::fromStdString(LevelingState::initial(PetVersion::common).toJson().dump()),
             QStringLiteral(R"({"growthPoints":0,"level":1,"unlockedActions":["feed","sleep","play","idle"]})"));
}

void TestPetModels::referenceReading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("storageKey");
    QTest::addColumn<QString>("error");
    // With no claimId present, id stands in for it. The storage key is the canonical source name,
    // a colon and that id.
    QTest::newRow("claimed via id") << QByteArray(R"({"sourceType":"Plaza-Claim","petId":"p","id":"c9"})") << "claimed:c9" << "";
    // With no sourceType the reference is generated, so orderId is used, trimmed from " o1 " to
    // "o1", and the claimId is ignored.
    QTest::newRow("generated order") << QByteArray(R"({"petId":"p","orderId":" o1 ","claimId":"c"})") << "generated:o1" << "";
    // A null orderId counts as absent, and the numeric id 42 becomes text.
    QTest::newRow("null orderId uses id") << QByteArray(R"({"petId":"p","orderId":null,"id":42})") << "generated:42" << "";
    // A petId of spaces counts as missing, even though the orderId is usable.
    QTest::newRow("blank petId") << QByteArray(R"({"petId":"  ","orderId":"o"})") << "" << "宠物引用缺少 petId";
    QTest::newRow("no claim id") << QByteArray(R"({"sourceType":"claimed","petId":"p"})") << "" << "宠物引用缺少 claimId";
    QTest::newRow("no order id") << QByteArray(R"({"petId":"p"})") << "" << "宠物引用缺少 orderId";
}

void TestPetModels::referenceReading() {
    QFETCH(QByteArray, json);
    QFETCH(QString, storageKey);
    QFETCH(QString, error);
    const Json j = Json::parse(json.toStdString());
    if (!error.isEmpty()) {
        QCOMPARE(failureOf([&] { SelectedPetRef::fromJson(j); }), error);
        return;
    }
    const SelectedPetRef ref = SelectedPetRef::fromJson(j);
    QCOMPARE(ref.storageKey(), storageKey);
    // A reference never holds both ids. The "generated order" row puts this to the test, as its
    // JSON supplies both.
    QVERIFY(!(ref.orderId && ref.claimId));
}

void TestPetModels::referenceWritingAndEquality() {
    SelectedPetRef a{PetSourceType::claimed, QStringLiteral("p"), std::nullopt, QStringLiteral("c1")};
    // The unset orderId is left out entirely, whereas Pet writes an unset avatarPath as null.
    QCOMPARE(QString::fromStdString(a.toJson().dump()),
             QStringLiteral(R"({"sourceType":"claimed","petId":"p","claimId":"c1"})"));
    SelectedPetRef b = a;
    QVERIFY(a == b);
    // Only the claimId differs now, so this shows that equality takes it into account.
    b.claimId = QStringLiteral("c2");
    QVERIFY(!(a == b));
}

// Runs with a QCoreApplication, so no display or platform plugin is needed for these plain value
// types.
QTEST_GUILESS_MAIN(TestPetModels)
#include "test_pet_models.moc"
