// The repository against a real preference file in a temporary folder.
#include "base/await_blocking.h"
#include "base/errors.h"
#include "core/persistence/app_state_repository.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/temp_prefs.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace tamora;
using tamora::test::FakeClock;
using tamora::test::LogCapture;
using tamora::test::TempPrefs;

namespace {
// Checks saving and loading from both sides: values go in through the repository and are inspected
// raw in the store, or are planted raw and loaded through the repository. TempPrefs supplies the
// store, its file and the repository, and reopen() stands for an app restart between the two
// halves. Pet, stats, leveling and selected pet have separate keys and may also sit together in
// one snapshot, which is read first. Tests whose result depends on the time pin the clock to this
// value.
constexpr qint64 kNow = 1760000000000;

// acquiredAt is non-zero by default because loading replaces 0 with the current time, and a pet
// saved and loaded again would then no longer compare equal.
Pet storedPet(const QString& id = QStringLiteral("p7"), qint64 acquiredAt = 5) {
    Pet p = Pet::fromJson(Json{{"id", id.toStdString()}, {"name", "Mimi"}, {"category", "cat"}, {"age", ""},
                               {"personality", ""}, {"version", "standard"}});
    return p.copyWith({.acquiredAt = acquiredAt});
}

// Bypasses the repository to show what was really stored, before any repair or fallback. A missing
// key gives null.
Json storedJson(TempPrefs& prefs, const QString& key) {
    const auto text = prefs.store().getString(key);
    return text ? Json::parse(text->toStdString()) : Json();
}

template <typename T>
T await(QCoro::Task<T>&& task) {
    // The named parameter is an lvalue and a QCoro task cannot be copied, hence the move. The call
    // returns once the task is done, so a save has finished before the next statement.
    return awaitBlocking(std::move(task));
}
} // namespace

// Each slot creates its own store in a temporary folder, so the tests do not depend on their
// order.
class TestAppStateRepository final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valuesSurviveARestart();
    void singleWritesNeverCreateASnapshot();
    void snapshotWinsAndStaysInStep();
    void snapshotPartOfWrongShapeFallsBack();
    void snapshotWritesOrderIdKey();
    void petIsRepairedAndStrippedOfRemoteUrls();
    void wronglyTypedValuesUseFallbacks();
    void orderIdMigration();
    void scaleReadingAndRepair_data();
    void scaleReadingAndRepair();
    void clearSessionKeepsOtherKeys();
    void corruptFileIsKeptAside();
    void readOnlyFolderIsLoggedNotThrown();
};

void TestAppStateRepository::valuesSurviveARestart() {
    FakeClock clock(kNow);
    TempPrefs prefs;
    PetStats stats;
    stats.intimacy = 77;
    await(prefs.repository().savePet(storedPet()));
    await(prefs.repository().saveStats(stats));
    await(prefs.repository().saveLeveling(LevelingState::initial(PetVersion::pro)));
    await(prefs.repository().savePetScalePercent(150));
    // Without this the loads below could be answered from memory and prove nothing about the file.
    prefs.reopen();
    QCOMPARE(await(prefs.repository().loadPet()), std::optional<Pet>(storedPet()));
    QCOMPARE(await(prefs.repository().loadStats()), stats);
    QCOMPARE(await(prefs.repository().loadLeveling())->growthPoints, qint64(0));
    QCOMPARE(await(prefs.repository().loadPetScalePercent()), 150);
}

void TestAppStateRepository::singleWritesNeverCreateASnapshot() {
    TempPrefs prefs;
    await(prefs.repository().saveStats(PetStats{}));
    QVERIFY(prefs.store().getString(QStringLiteral("app_state_stats")).has_value());
    // savePet and the like update a snapshot that exists, but a single save must not start one.
    QVERIFY(!prefs.store().getString(QStringLiteral("app_state_snapshot")).has_value());
}

void TestAppStateRepository::snapshotWinsAndStaysInStep() {
    FakeClock clock(kNow);
    TempPrefs prefs;
    const SelectedPetRef ref{PetSourceType::generated, QStringLiteral("p7"), QStringLiteral("o1"), std::nullopt};
    // Fills the snapshot with p7, which the stale separate key planted next has to lose against.
    await(prefs.repository().saveSnapshot(LevelingState::initial(PetVersion::standard), storedPet(), ref, PetStats{}));
    // A stale separate key must not win over the snapshot.
    prefs.store().set(QStringLiteral("app_state_pet"), QStringLiteral(R"({"id":"stale"})"));
    QCOMPARE(await(prefs.repository().loadPet())->id, QStringLiteral("p7"));

    // A single write updates both copies.
    await(prefs.repository().savePet(storedPet(QStringLiteral("p8"))));
    // Had only the separate key been written, this would still return p7 from the snapshot.
    QCOMPARE(await(prefs.repository().loadPet())->id, QStringLiteral("p8"));
    QCOMPARE(storedJson(prefs, QStringLiteral("app_state_snapshot"))["pet"]["id"], "p8");
    QCOMPARE(storedJson(prefs, QStringLiteral("app_state_pet"))["id"], "p8");
    // Snapshot keys keep their order after a part update.
    const Json snapshot = storedJson(prefs, QStringLiteral("app_state_snapshot"));
    QStringList keys;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) keys << QString::fromStdString(it.key());
    // The updated pet stays in first place instead of moving to the end. Sorted keys would begin
    // with "leveling", so this also needs a Json type that keeps insertion order.
    QCOMPARE(keys, QStringList({"pet", "stats", "leveling", "selectedRef"}));
    // Replacing the pet leaves the reference alone: it still names p7 although the pet is now p8.
    QCOMPARE(await(prefs.repository().loadSelectedPetRef()), std::optional<SelectedPetRef>(ref));
}

void TestAppStateRepository::snapshotPartOfWrongShapeFallsBack() {
    TempPrefs prefs;
    await(prefs.repository().savePet(storedPet(QStringLiteral("separate"))));
    // The pet part is an array where an object is needed. Being unusable, it gives way to the
    // separate key instead of making the load fail.
    prefs.store().set(QStringLiteral("app_state_snapshot"), QStringLiteral(R"({"pet":[1,2]})"));
    QCOMPARE(await(prefs.repository().loadPet())->id, QStringLiteral("separate"));
}

void TestAppStateRepository::snapshotWritesOrderIdKey() {
    TempPrefs prefs;
    const SelectedPetRef generated{PetSourceType::generated, QStringLiteral("p"), QStringLiteral("o9"), std::nullopt};
    await(prefs.repository().saveSnapshot(LevelingState{}, storedPet(), generated, PetStats{}));
    QCOMPARE(prefs.store().getString(QStringLiteral("app_state_selected_order")), std::optional(QStringLiteral("o9")));
    const SelectedPetRef claimed{PetSourceType::claimed, QStringLiteral("p"), std::nullopt, QStringLiteral("c1")};
    // Uses the same store on purpose: a claimed pet has no order id, so this save must remove the
    // "o9" left by the one before.
    await(prefs.repository().saveSnapshot(LevelingState{}, storedPet(), claimed, PetStats{}));
    QVERIFY(!prefs.store().getString(QStringLiteral("app_state_selected_order")));
}

void TestAppStateRepository::petIsRepairedAndStrippedOfRemoteUrls() {
    FakeClock clock(kNow);
    TempPrefs prefs;
    // Mixes remote and local paths in all three places that hold them, together with an acquiredAt
    // of 0, which counts as missing.
    Pet pet = storedPet(QStringLiteral("p1"), 0).copyWith(
        {.avatarPath = QStringLiteral("https://cdn.example/a.png"),
         .uploadedImagePaths = QStringList{QStringLiteral("HTTP://x/y.png"), QStringLiteral("/home/u/photo.png")},
         .generatedAssetPaths = AssetPathMap{{QStringLiteral("idle"), QStringLiteral("/data/pets/idle.mp4")},
                                             {QStringLiteral("feed"), QStringLiteral("https://x/feed.mp4")}}});
    // Written with acquiredAt 0 directly, as an older version would have.
    prefs.store().set(QStringLiteral("app_state_pet"), QString::fromStdString(pet.toJson().dump()));
    const std::optional<Pet> loaded = await(prefs.repository().loadPet());
    QCOMPARE(loaded->acquiredAt, kNow);
    // The repaired time is written back during the load, so later loads see the same value instead
    // of a new "now".
    QCOMPARE(storedJson(prefs, QStringLiteral("app_state_pet"))["acquiredAt"], kNow);

    // Saves the same unrepaired pet again, this time through the repository, to see what is
    // stripped on the way in.
    await(prefs.repository().savePet(pet));
    const Json stored = storedJson(prefs, QStringLiteral("app_state_pet"));
    QVERIFY(stored["avatarPath"].is_null());
    QCOMPARE(stored["uploadedImagePaths"], Json::parse(R"(["/home/u/photo.png"])"));
    // Remote entries are dropped from the map key and all, whereas a remote avatar becomes null.
    QCOMPARE(stored["generatedAssetPaths"], Json::parse(R"({"idle":"/data/pets/idle.mp4"})"));
}

void TestAppStateRepository::wronglyTypedValuesUseFallbacks() {
    LogCapture log;
    TempPrefs prefs;
    prefs.store().set(QStringLiteral("app_state_pet"), QStringLiteral(R"({"id":1})"));
    // One bad field spoils the whole object: intimacy is a fraction type, so the valid satiety and
    // health are discarded as well and the defaults are returned.
    prefs.store().set(QStringLiteral("app_state_stats"), QStringLiteral(R"({"intimacy":50.0,"satiety":1,"health":1})"));
    prefs.store().set(QStringLiteral("app_state_leveling"), QStringLiteral("not json"));
    QVERIFY(!await(prefs.repository().loadPet()));
    QCOMPARE(await(prefs.repository().loadStats()), PetStats::defaults());
    QVERIFY(!await(prefs.repository().loadLeveling()));
    // Valid JSON of the wrong type is logged, once per load.
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppStateRepository] loadPet error: ")).size(), 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppStateRepository] loadStats error: ")).size(), 1);
    // Undecodable JSON reads as absent, silently.
    QVERIFY(log.linesStartingWith(QStringLiteral("[AppStateRepository] loadLeveling")).isEmpty());
    // The bad values stay until a save overwrites them.
    QCOMPARE(prefs.store().getString(QStringLiteral("app_state_leveling")), std::optional(QStringLiteral("not json")));
}

void TestAppStateRepository::orderIdMigration() {
    TempPrefs prefs;
    // An order id on its own, with no selected-pet reference stored yet.
    prefs.store().set(QStringLiteral("app_state_selected_order"), QStringLiteral("o5"));
    QVERIFY(!await(prefs.repository().loadSelectedPetRef())); // no pet stored

    await(prefs.repository().savePet(Pet::defaultPet()));
    // These two attempts must leave the order id in place, since the third one below still needs
    // it.
    QVERIFY(!await(prefs.repository().loadSelectedPetRef())); // the draft pet is no cloud pet

    await(prefs.repository().savePet(storedPet(QStringLiteral("p7"))));
    const std::optional<SelectedPetRef> ref = await(prefs.repository().loadSelectedPetRef());
    // The reference is put together from two keys: the pet id p7 from the stored pet and o5 from
    // the order key, with the source set to generated.
    QCOMPARE(ref, std::optional<SelectedPetRef>(
                      SelectedPetRef{PetSourceType::generated, QStringLiteral("p7"), QStringLiteral("o5"), std::nullopt}));
    // The result is also stored under its own key, so it need not be derived again.
    QCOMPARE(storedJson(prefs, QStringLiteral("app_state_selected_pet_ref"))["orderId"], "o5");
}

void TestAppStateRepository::scaleReadingAndRepair_data() {
    QTest::addColumn<QString>("stored"); // JSON text of the raw stored value, empty for none
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("afterwards");
    // The default of 100 is returned but not written to the file.
    QTest::newRow("nothing") << "" << 100 << "";
    QTest::newRow("103 repaired to 105") << "103" << 105 << "105";
    // 103.6 becomes 104 by rounding and then 105 by normalising, and the file receives the whole
    // number.
    QTest::newRow("float 103.6 rounds then normalises") << "103.6" << 105 << "105";
    // A number in quotes is not converted. The load gives 100 and the text stays in the file as it
    // was.
    QTest::newRow("text reads as absent") << "\"150\"" << 100 << "\"150\"";
    QTest::newRow("valid value untouched") << "200" << 200 << "200";
    // Values above the upper limit are brought down to 300, and the limit is what gets stored.
    QTest::newRow("too large") << "999" << 300 << "300";
}

void TestAppStateRepository::scaleReadingAndRepair() {
    QFETCH(QString, stored);
    QFETCH(int, loaded);
    QFETCH(QString, afterwards);
    TempPrefs prefs;
    if (!stored.isEmpty()) {
        // The column holds JSON text and is inserted unquoted, so 103 lands as a number and "150"
        // as a string. Writing the file goes around the open store, which is why it has to be
        // reopened.
        prefs.writeFile("{\"app_state_pet_scale_percent\":" + stored.toUtf8() + "}");
        prefs.reopen();
    }
    QCOMPARE(await(prefs.repository().loadPetScalePercent()), loaded);
    prefs.reopen();
    // Nothing is written in the "nothing" row, and parsing an empty text would throw, so it is
    // read as an object without keys.
    const Json file = prefs.readFile().isEmpty() ? Json::object() : Json::parse(prefs.readFile().toStdString());
    const auto it = file.find("app_state_pet_scale_percent");
    // dump() gives the JSON form, so a string keeps its quotes and can be told from a number.
    QCOMPARE(it == file.end() ? QString() : QString::fromStdString(it->dump()), afterwards);
}

void TestAppStateRepository::clearSessionKeepsOtherKeys() {
    TempPrefs prefs;
    const SelectedPetRef ref{PetSourceType::generated, QStringLiteral("p"), QStringLiteral("o"), std::nullopt};
    await(prefs.repository().saveSnapshot(LevelingState{}, storedPet(), ref, PetStats{}));
    await(prefs.repository().savePetScalePercent(120));
    // A key that does not belong to the repository, to show that clearing the session removes
    // chosen keys and not the whole store.
    prefs.store().set(QStringLiteral("window_bounds_left"), qint64(10));
    await(prefs.repository().clearSession());
    QVERIFY(!await(prefs.repository().loadPet()));
    // Stats have no absent state for the caller: once cleared they read as defaults, while the
    // other three come back empty.
    QCOMPARE(await(prefs.repository().loadStats()), PetStats::defaults());
    QVERIFY(!await(prefs.repository().loadLeveling()));
    QVERIFY(!await(prefs.repository().loadSelectedPetRef()));
    QCOMPARE(await(prefs.repository().loadPetScalePercent()), 120);
    QVERIFY(prefs.store().get(QStringLiteral("window_bounds_left")).has_value());
}

void TestAppStateRepository::corruptFileIsKeptAside() {
    FakeClock clock(kNow);
    LogCapture log;
    TempPrefs prefs;
    // Cut off inside a string, so the file as a whole cannot be parsed.
    const QByteArray garbage = "{\"app_state_pet\": \"{...";
    prefs.writeFile(garbage);
    prefs.reopen();
    QVERIFY(!await(prefs.repository().loadPet()));
    // The suffix is the current time, here ".corrupt-1760000000000", which can be predicted only
    // because the clock is fixed.
    const QString aside = prefs.filePath() + QStringLiteral(".corrupt-") + QString::number(kNow);
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The damaged content must be kept byte for byte, not rewritten or shortened.
    QCOMPARE(kept.readAll(), garbage);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[PreferenceStore]")).size(), 1);
    // The app carries on with an empty store that saves normally.
    await(prefs.repository().savePetScalePercent(50));
    // Proves that the value reached a readable file at the usual path and was not merely held in
    // memory.
    prefs.reopen();
    QCOMPARE(await(prefs.repository().loadPetScalePercent()), 50);
}

void TestAppStateRepository::readOnlyFolderIsLoggedNotThrown() {
    // Permission bits do not stop root (CI runs as root), so the folder is made unwritable by
    // making the preference file's parent a regular file.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "blocked" is a file, so no folder of that name can be created and every write below it
    // fails, even for root.
    JsonFilePreferenceStore store(dir.filePath(QStringLiteral("blocked/preferences.json")));
    AppStateRepository repository(store);
    // Capturing starts after the store and repository exist, so the count below covers the saves
    // alone.
    LogCapture log;
    // A failed single save must return normally; an exception would come out of await and end the
    // test.
    await(repository.savePet(storedPet()));
    await(repository.saveStats(PetStats{}));
    await(repository.savePetScalePercent(150));
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppStateRepository] savePet error: ")).size(), 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppStateRepository] saveStats error: ")).size(), 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("[AppStateRepository] savePetScalePercent error: ")).size(), 1);
    // Counted before saveSnapshot, whose failure is reported by an exception and is not part of
    // this tally.
    QCOMPARE(log.lines().size(), 3);
    bool threw = false;
    try {
        await(repository.saveSnapshot(LevelingState{}, storedPet(),
                                      SelectedPetRef{PetSourceType::generated, QStringLiteral("p"), QStringLiteral("o"), {}},
                                      PetStats{}));
    } catch (const StateError& e) {
        threw = e.message().startsWith(QStringLiteral("保存宠物快照失败"));
    }
    // The flag is needed because a snapshot save that returned normally would otherwise pass
    // unnoticed.
    QVERIFY(threw);
    // Nothing was remembered in memory that is not on disk.
    QVERIFY(!await(repository.loadPet()));
}

QTEST_GUILESS_MAIN(TestAppStateRepository)
#include "test_app_state_repository.moc"
