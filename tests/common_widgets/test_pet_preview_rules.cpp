// The preview page's rules: which action cells a pet offers at its level, which clip shows first,
// the description line, cell icons and the expiry head-room of signed addresses.
#include "features/common_widgets/pet_preview_rules.h"

#include <QtTest>

using namespace tamora;

namespace {
// Feeds hand-built pets to the preview functions and compares the cells, first clip, text and
// icons they return. The helpers build the input: single actions are wrapped into a pet detail,
// and the resulting cells are reduced to their slot keys for comparison. The tables then vary one
// input at a time, such as growth points or the restored key. Nothing is fetched; an address
// counts merely by being present.
PetAction action(const QString& key, bool withAddress) {
    PetAction a;
    a.key = key;
    a.label = key;
    if (withAddress) a.url = QStringLiteral("http://127.0.0.1:1/clips/") + key + QStringLiteral(".mp4");
    return a;
}

// Null growth points leave leveling unset, which is a different case from zero points.
UserPetDetail detailWith(const QList<PetAction>& actions, const Json& growthPoints = Json()) {
    UserPetDetail d;
    d.name = QStringLiteral("豆豆");
    d.actions = actions;
    // Keys go in raw, so "Feed" and " feed " stay separate entries here and normalising is left to
    // the code under test.
    for (const PetAction& a : actions) d.actionsByKey.insert_or_assign(a.key, a);
    if (!growthPoints.is_null()) d.leveling = Json{{"growthPoints", growthPoints}};
    return d;
}

// Reads the slot's key, which can differ from the action's: slot "headpat" may play action
// "pet_head".
QStringList slotKeys(const QList<PetPreviewItem>& items) {
    QStringList keys;
    for (const PetPreviewItem& item : items) keys << item.slot.key;
    return keys;
}
} // namespace

class TestPetPreviewRules final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cellsFollowLevelAndAddresses_data();
    void cellsFollowLevelAndAddresses();
    void keysThatNormaliseAlikeMakeOneCellWithThePlayableClip();
    void firstAction_data();
    void firstAction();
    void description_data();
    void description();
    void iconsAndExpiry();
};

void TestPetPreviewRules::cellsFollowLevelAndAddresses_data() {
    QTest::addColumn<QString>("growthPoints"); // JSON text
    QTest::addColumn<QStringList>("expected");
    // play has no address, so it never shows; tilt_head needs level 2 (30 points), giant level 12.
    QTest::newRow("no leveling") << QString() << QStringList{"feed", "headpat"};
    // Exactly 30 points is enough for level 2, so tilt_head appears.
    QTest::newRow("level 2 by number") << "30" << QStringList{"feed", "headpat", "tilt_head"};
    // 29.9 counts as 29, one short of level 2; rounding up to 30 would wrongly unlock tilt_head.
    QTest::newRow("fraction truncated") << "29.9" << QStringList{"feed", "headpat"};
    QTest::newRow("level 2 by text") << "\"30\"" << QStringList{"feed", "headpat", "tilt_head"};
    // Text that is no number unlocks nothing beyond the basic cells and raises no error.
    QTest::newRow("unreadable text") << "\"lots\"" << QStringList{"feed", "headpat"};
    QTest::newRow("negative") << "-500" << QStringList{"feed", "headpat"};
    QTest::newRow("top level") << "999999" << QStringList{"feed", "headpat", "tilt_head", "giant"};
}

void TestPetPreviewRules::cellsFollowLevelAndAddresses() {
    QFETCH(QString, growthPoints);
    QFETCH(QStringList, expected);
    // An empty string is not valid JSON, so it is turned into null here instead of being parsed.
    const Json points = growthPoints.isEmpty() ? Json() : Json::parse(growthPoints.toStdString());
    // "pet_head" is the server's name of the headpat clip; idle and sleep never get a cell.
    const UserPetDetail d = detailWith({action("idle", true), action("sleep", true), action("feed", true), action("play", false),
                                        action("pet_head", true), action("tilt_head", true), action("giant", true)},
                                       points);
    const QList<PetPreviewItem> items = previewActionItems(d);
    QCOMPARE(slotKeys(items), expected);
    // The headpat cell is second in every row. Its action keeps the server's key even though the
    // slot is renamed.
    QCOMPARE(items.at(1).action.key, QStringLiteral("pet_head"));
}

void TestPetPreviewRules::keysThatNormaliseAlikeMakeOneCellWithThePlayableClip() {
    // The first "feed" has no address; the cell must still play the one that has.
    const UserPetDetail d = detailWith({action("Feed", false), action(" feed ", true), action("FEED", true)});
    const QList<PetPreviewItem> items = previewActionItems(d);
    QCOMPARE(slotKeys(items), QStringList{"feed"});
    // Two of the three clips are playable and the earlier one wins. The action keeps its raw key,
    // spaces included, while the slot has the trimmed lower-case "feed".
    QCOMPARE(items.first().action.key, QStringLiteral(" feed "));
    QVERIFY(items.first().action.url);
    // No action at all, or none with an address: no cells.
    QVERIFY(previewActionItems(detailWith({})).isEmpty());
    QVERIFY(previewActionItems(detailWith({action("feed", false)})).isEmpty());
}

void TestPetPreviewRules::firstAction_data() {
    QTest::addColumn<QStringList>("withAddress");
    QTest::addColumn<QStringList>("without");
    QTest::addColumn<QString>("restore");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("idle wins over order") << QStringList{"feed", "idle"} << QStringList{} << QString() << "idle";
    QTest::newRow("restored key kept") << QStringList{"feed", "idle"} << QStringList{} << "feed" << "feed";
    // A restored key counts only while its clip has an address; otherwise the choice falls to
    // idle.
    QTest::newRow("restored key without address") << QStringList{"idle"} << QStringList{"feed"} << "feed" << "idle";
    // Idle has no address here, so its precedence is lost and the first action with an address is
    // taken.
    QTest::newRow("first playable") << QStringList{"play", "feed"} << QStringList{"idle"} << QString() << "play";
    QTest::newRow("nothing playable") << QStringList{} << QStringList{"idle", "feed"} << QString() << QString();
}

void TestPetPreviewRules::firstAction() {
    QFETCH(QStringList, withAddress);
    QFETCH(QStringList, without);
    QFETCH(QString, restore);
    QFETCH(QString, expected);
    QList<PetAction> actions;
    // Actions without an address go in first, so a rule that simply took the head of the list
    // would fail the "first playable" row.
    for (const QString& k : without) actions << action(k, false);
    for (const QString& k : withAddress) actions << action(k, true);
    // An empty column means no restored key, which the function expects as nullopt and not as an
    // empty string.
    const std::optional<QString> got =
        initialPreviewActionKey(detailWith(actions), restore.isEmpty() ? std::nullopt : std::optional<QString>(restore));
    QCOMPARE(got.value_or(QString()), expected);
}

void TestPetPreviewRules::description_data() {
    QTest::addColumn<QString>("profile"); // JSON text
    QTest::addColumn<QString>("personality");
    QTest::addColumn<QString>("breed");
    QTest::addColumn<QString>("expected");
    // A description of blanks counts as missing, so the intro is used, trimmed of its outer
    // spaces.
    QTest::newRow("written intro") << R"({"description":"  ","intro":" 爱晒太阳 "})" << "活泼" << "" << "爱晒太阳";
    // Personality goes before breed. A short word is trimmed and set into a full sentence.
    QTest::newRow("short personality") << "{}" << " 活泼 " << "柴犬" << "它性格活泼，要好好对待它呀～";
    QTest::newRow("personality as a sentence") << "{}" << "活泼，爱玩" << "" << "活泼，爱玩";
    // Twenty letters without punctuation also stay unframed, so length alone is enough to use the
    // text as it stands.
    QTest::newRow("long personality") << "{}" << "aaaaaaaaaaaaaaaaaaaa" << "" << "aaaaaaaaaaaaaaaaaaaa";
    QTest::newRow("breed") << "{}" << "" << "柴犬" << "一只可爱的柴犬，要好好对待它呀～";
    // The name "豆豆" comes from detailWith, the last resort when profile, personality and breed
    // give nothing.
    QTest::newRow("name only") << "{}" << "" << "" << "豆豆正在等你了解它，要好好对待它呀～";
}

void TestPetPreviewRules::description() {
    QFETCH(QString, profile);
    QFETCH(QString, personality);
    QFETCH(QString, breed);
    QFETCH(QString, expected);
    UserPetDetail d = detailWith({});
    // "{}" gives an empty object, so the profile is present but has no text in it.
    d.profile = Json::parse(profile.toStdString());
    d.personality = personality;
    d.breed = breed;
    QCOMPARE(previewDescription(d), expected);
}

void TestPetPreviewRules::iconsAndExpiry() {
    // Capitals and the hyphen must not matter when the key is looked up.
    QCOMPARE(previewSlotIconName(QStringLiteral("Pick-Up")), QStringLiteral("back_hand"));
    QCOMPARE(previewSlotIconName(QStringLiteral("headpat")), QStringLiteral("touch_app"));
    QCOMPARE(previewSlotIconName(QStringLiteral("tilt_head")), QStringLiteral("pets"));
    // Every named icon ships with the app.
    for (const char* key : {"grab", "eat", "wave", "run", "tap", "lie_down", "wait", "play", "drink", "dance", "beg",
                            "stretch", "chase_butterfly", "peek", "toilet", "giant"}) {
        // Adjacent string literals are joined at compile time, so TAMORA_SOURCE_DIR must itself be
        // a string literal. The icons are looked up in the source tree.
        const QString file = QStringLiteral(TAMORA_SOURCE_DIR "/assets/icons/") + previewSlotIconName(QString::fromLatin1(key)) +
                             QStringLiteral(".svg");
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    const qint64 now = 1'000'000;
    // Zero means no expiry is known. Taken as a time it would lie far in the past and count as
    // expiring.
    QVERIFY(!isAddressExpiring(0, now));
    QVERIFY(!isAddressExpiring(now + 30'001, now));
    // The head-room of 30,000 includes its edge: 1,030,000 is expiring at 1,000,000, while
    // 1,030,001 is not yet.
    QVERIFY(isAddressExpiring(now + 30'000, now));
    QVERIFY(isAddressExpiring(now - 1, now));
}

QTEST_GUILESS_MAIN(TestPetPreviewRules)
#include "test_pet_preview_rules.moc"
