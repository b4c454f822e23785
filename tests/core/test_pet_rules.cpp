// The pet's rules: action catalogue and clip paths, the current action with its two-half sleep
// cycle, stats with day rollover, leveling, and the scale with its ordered saves.
#include "base/await_blocking.h"
#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "data/models/leveling_rules.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_engine.h"
#include "core/stats/stats_notifier.h"
#include "core/window/pet_scale.h"
#include "data/assets/action_animations.h"
#include "data/assets/asset_catalog.h"
#include "core/state/current_action_notifier.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/temp_prefs.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tamora;
using tamora::test::FakeClock;
using tamora::test::LogCapture;
using tamora::test::TempPrefs;

namespace {
// An unknown key yields the idle action, so a misspelt key in a test below does not fail here but
// quietly acts on idle.
const ActionAnimation& action(const char* key) {
    return ActionAnimations::byKey(QString::fromLatin1(key));
}
QStringList slotKeys(const QList<HudActionSlot>& slots) {
    QStringList keys;
    for (const auto& s : slots) keys << s.key;
    return keys;
}
QStringList keys(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* k : list) out << QString::fromLatin1(k);
    return out;
}
// Reads the file afresh, as the next start would, without touching the repository under test.
std::optional<qint64> storedScale(TempPrefs& prefs) {
    const JsonFilePreferenceStore onDisk(prefs.filePath());
    const auto v = onDisk.get(QStringLiteral("app_state_pet_scale_percent"));
    // An absent key gives an empty optional, while a value stored as anything but qint64 makes
    // std::get throw. A save with the wrong type therefore fails the test instead of looking like
    // "nothing written".
    return v ? std::optional(std::get<qint64>(*v)) : std::nullopt;
}
} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row when
// a slot of the same name with the suffix _data exists. Renaming one of such a pair means renaming
// the other.
class TestPetRules final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the first test. The day rollover test builds its moments with Qt::LocalTime, so
    // the zone must be fixed before any local time is worked out, or the results would depend on
    // the machine.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    void catalogueLookups();
    void hudSlotsOrderAndFilters();
    void clipPaths_data();
    void clipPaths();
    void oneShotActions();
    void sleepCycle();
    void assetPathFollowsPetAndAction();

    void gainsStayInRange();
    void statsCountPerLocalDay();
    void statsSavesReachStorage();

    void levelTables_data();
    void levelTables();
    void levelingNotifier();

    void scaleNormalisation_data();
    void scaleNormalisation();
    void scaleSavesAreOrdered();
};

void TestPetRules::catalogueLookups() {
    QCOMPARE(int(ActionAnimations::all().size()), 22);
    for (const char* unknown : {"jump", "", "IDLE"}) {
        QCOMPARE(action(unknown).key(), QStringLiteral("idle"));
    }
    QCOMPARE(action("giant").label(), QStringLiteral("变巨大"));
    QCOMPARE(action("feed").toString(), QStringLiteral("ActionAnimation(feed, common, menu)"));
    QCOMPARE(ActionAnimations::unlockKeys().size(), 11);
}

void TestPetRules::hudSlotsOrderAndFilters() {
    QStringList all;
    for (const auto& a : ActionAnimations::all()) all << a.key();
    // The predicate accepts every key and the second argument lists every key as unlocked, yet
    // only 19 of the 22 catalogue entries get a slot: the eight basic ones first, then the 11
    // unlock keys in the order of unlockKeys().
    const auto everything = ActionAnimations::hudSlots([](const QString&) { return true; }, all);
    QCOMPARE(everything.size(), 19);
    QCOMPARE(slotKeys(everything).mid(0, 8),
             keys({"feed", "play", "headpat", "stretch", "follow", "drink", "spin", "shake"}));
    QCOMPARE(slotKeys(everything).mid(8), ActionAnimations::unlockKeys());
    QCOMPARE(everything.first(), (HudActionSlot{QStringLiteral("feed"), QStringLiteral("feed"), QStringLiteral("喂食")}));

    // The two filters act on different keys. "feed" passes the predicate and is shown although the
    // unlocked list holds only "idle"; "giant" passes the predicate too, but is left out because
    // it is not in that list.
    const auto onlyFeed = ActionAnimations::hudSlots(
        [](const QString& k) { return k == u"feed" || k == u"giant"; }, keys({"idle"}));
    QCOMPARE(slotKeys(onlyFeed), keys({"feed"}));
}

void TestPetRules::clipPaths_data() {
    QTest::addColumn<QString>("petId");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("storedPath"); // "-" for no entry
    QTest::addColumn<QString>("actionKey");
    QTest::addColumn<QString>("expected"); // "-" for no clip
    QTest::newRow("draft standard idle") << "draft" << "standard" << "-" << "idle" << "assets/pets/standard/idle.gif";
    QTest::newRow("unlock keys share a folder") << "draft" << "common" << "-" << "giant" << "assets/pets/unlock/giant.gif";
    QTest::newRow("pro stretch") << "draft" << "pro" << "-" << "stretch" << "assets/pets/pro/stretch.gif";
    // The stored path is returned trimmed, and the pet's version plays no part once an own clip is
    // found.
    QTest::newRow("own clip wins") << "p1" << "pro" << " /data/feed.mp4 " << "play" << "/data/feed.mp4";
    // The backslash spelling must be recognised as a built-in path as well. The entry is then
    // passed over, and the draft pet gets the clip worked out from its version and action.
    QTest::newRow("built-in path with backslash is no own clip")
        << "draft" << "common" << "assets\\pets\\x.gif" << "play" << "assets/pets/common/play.gif";
    QTest::newRow("stored pet never falls back") << "p1" << "pro" << "-" << "play" << "-";
    // Having an entry is not enough: a built-in path does not count as the pet's own clip, and an
    // id other than "draft" gets no built-in clip in its place, so the result is empty.
    QTest::newRow("stored pet with built-in path") << "p1" << "pro" << "assets/pets/pro/play.gif" << "play" << "-";
}

void TestPetRules::clipPaths() {
    QFETCH(QString, petId);
    QFETCH(QString, version);
    QFETCH(QString, storedPath);
    QFETCH(QString, actionKey);
    QFETCH(QString, expected);
    Pet pet = Pet::fromJson(Json{{"id", petId.toStdString()}, {"name", ""}, {"category", "cat"}, {"age", ""},
                                 {"personality", ""}, {"version", version.toStdString()}});
    if (storedPath != u"-") {
        pet = pet.copyWith({.generatedAssetPaths = AssetPathMap{{actionKey, storedPath}}});
        // True for every row with an entry, including those whose built-in path is then passed
        // over. This call reports that something is stored, not that it will be played.
        QVERIFY(AssetCatalog::hasGeneratedAsset(pet, actionKey));
    }
    const auto path = currentAssetPathFor(pet, actionKey);
    QCOMPARE(path.value_or(QStringLiteral("-")), expected);
}

void TestPetRules::oneShotActions() {
    // Declared before the action notifier, which drives it throughout its life. Locals are
    // destroyed in reverse order, so the dependency outlives its user.
    SleepPlaybackNotifier sleep;
    CurrentActionNotifier current(sleep);
    QSignalSpy changes(&current, &Notifier::changed);
    current.setAction(action("feed"));
    current.setAction(action("feed")); // already current: no restart, nobody told
    QCOMPARE(changes.count(), 1);
    current.finishOneShot(QStringLiteral("play")); // a late report of another clip
    QCOMPARE(current.state().key(), QStringLiteral("feed"));
    current.finishOneShot(QStringLiteral("feed"));
    QCOMPARE(current.state().key(), QStringLiteral("idle"));
}

void TestPetRules::sleepCycle() {
    SleepPlaybackNotifier sleep;
    CurrentActionNotifier current(sleep);
    current.setAction(action("sleep"));
    QCOMPARE(sleep.state(), SleepPlaybackPhase::firstHalf);
    // Ignored in the first half. If it took effect, the cycle would end here and the half-way
    // report on the next line could not lead to pausedAtHalf.
    current.finishSleep(); // the end of the first half is not a finish
    current.sleepReachedHalf();
    QCOMPARE(sleep.state(), SleepPlaybackPhase::pausedAtHalf);
    current.finishSleep();
    current.setAction(action("sleep")); // asleep already: nothing changes
    QCOMPARE(sleep.state(), SleepPlaybackPhase::pausedAtHalf);

    // Asking for another action while paused does not switch at once: it starts the second half
    // and keeps the request until the sleep clip is over. Each further request replaces the
    // waiting one, so of play, idle and feed only feed is left when finishSleep() runs.
    current.setAction(action("play"));
    current.resetToIdle();
    current.setAction(action("feed")); // the later request wins
    QCOMPARE(sleep.state(), SleepPlaybackPhase::secondHalf);
    QCOMPARE(current.state().key(), QStringLiteral("sleep"));
    current.finishSleep();
    QCOMPARE(current.state().key(), QStringLiteral("feed"));
    QCOMPARE(sleep.state(), SleepPlaybackPhase::inactive);

    // A request in the first half moves straight to waking; a pet change ends the cycle at once.
    current.setAction(action("sleep"));
    current.setAction(action("play"));
    QCOMPARE(sleep.state(), SleepPlaybackPhase::secondHalf);
    // Unlike resetToIdle(), this does not wait for the waking half. It also drops the waiting
    // "play", which would otherwise surface later on the new pet.
    current.resetForPetChange();
    QCOMPARE(current.state().key(), QStringLiteral("idle"));
    QCOMPARE(sleep.state(), SleepPlaybackPhase::inactive);
    QVERIFY(!current.pendingAction());
}

void TestPetRules::assetPathFollowsPetAndAction() {
    TempPrefs prefs;
    AppScope scope({.repository = &prefs.repository()});
    auto& path = scope.currentAssetPathProvider();
    // The provider is asked for its state again after each change and never told about the change
    // directly, so it has to follow both the action and the draft pet by itself.
    QCOMPARE(path.state(), std::optional(QStringLiteral("assets/pets/standard/idle.gif")));
    scope.currentActionProvider().setAction(action("feed"));
    QCOMPARE(path.state(), std::optional(QStringLiteral("assets/pets/standard/feed.gif")));
    scope.draftPetProvider().setVersion(PetVersion::pro);
    QCOMPARE(path.state(), std::optional(QStringLiteral("assets/pets/pro/feed.gif")));
}

void TestPetRules::gainsStayInRange() {
    // A fixed seed makes every run draw the same sequence. Comparing whole sets checks two things
    // at once: no gain falls outside the range, and both ends are actually reached within 2000
    // draws.
    std::mt19937 random(7);
    QSet<int> interactions, feeds;
    for (int i = 0; i < 2000; ++i) {
        interactions.insert(StatsEngine::rollInteractionGain(random));
        feeds.insert(StatsEngine::rollFeedGain(random));
    }
    QCOMPARE(interactions, (QSet<int>{5, 6, 7, 8, 9, 10}));
    QCOMPARE(feeds, (QSet<int>{10, 11, 12, 13, 14, 15}));
}

void TestPetRules::statsCountPerLocalDay() {
    // 2026-03-01 23:59:00 in Shanghai (UTC+8).
    const qint64 beforeMidnight = QDateTime(QDate(2026, 3, 1), QTime(23, 59), Qt::LocalTime).toMSecsSinceEpoch();
    // The clock is not handed to the notifier, yet the times checked below come from it. It must
    // exist before the first call that records a time.
    FakeClock clock(beforeMidnight);
    PetStats start;
    // Two points below the cap, and the smallest interaction gain is 5, so 98 + 5 = 103 already
    // exceeds it. The result is 100 whatever the roll gives.
    start.intimacy = 98;
    start.satiety = 100;
    StatsNotifier stats(nullptr, start);
    stats.interact();
    QCOMPARE(stats.state().intimacy, qint64(100));
    stats.feed();
    QCOMPARE(stats.state().satiety, qint64(100));
    stats.recordInteraction();
    // interact(), feed() and recordInteraction() each count once, which makes three.
    QCOMPARE(stats.state().todayInteractions, qint64(3));
    QCOMPARE(stats.state().interactionDay, localMidnightMs(beforeMidnight));
    QCOMPARE(stats.state().companionStartedAt, beforeMidnight);
    QCOMPARE(stats.state().health, qint64(100));

    // Two minutes turn 23:59 on 1 March into 00:01 on 2 March. The counter starts again, so the
    // next interaction is number 1 of the new day rather than number 4.
    clock.advance(2 * 60 * 1000); // past local midnight
    stats.recordInteraction();
    QCOMPARE(stats.state().todayInteractions, qint64(1));
    QCOMPARE(stats.state().interactionDay,
             QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
    QCOMPARE(stats.state().companionStartedAt, beforeMidnight); // fixed by the first interaction
}

void TestPetRules::statsSavesReachStorage() {
    FakeClock clock(1760000000000);
    TempPrefs prefs;
    StatsNotifier stats(&prefs.repository());
    for (int i = 0; i < 5; ++i) stats.interact();
    // No event loop has run since the first interact(), so the saves must have finished within the
    // calls themselves.
    QVERIFY(stats.saveQueue().isIdle());
    prefs.reopen();
    QCOMPARE(awaitBlocking(prefs.repository().loadStats()), stats.state());
}

void TestPetRules::levelTables_data() {
    QTest::addColumn<qint64>("points");
    QTest::addColumn<int>("level");
    QTest::newRow("negative") << qint64(-5) << 1;
    // The pairs 29/30 and 3179/3180 sit on either side of a threshold, which pins the comparison:
    // reaching the exact number of points is enough. Below zero the level stays 1, and beyond the
    // last threshold it stays 12.
    QTest::newRow("29") << qint64(29) << 1;
    QTest::newRow("30") << qint64(30) << 2;
    QTest::newRow("3179") << qint64(3179) << 11;
    QTest::newRow("3180") << qint64(3180) << 12;
    QTest::newRow("100000") << qint64(100000) << 12;
}

void TestPetRules::levelTables() {
    QFETCH(qint64, points);
    QFETCH(int, level);
    QCOMPARE(levelForPoints(points), level);
    // These checks do not use the row's data. The lists are compared in order, so reordering the
    // rules breaks them even when the same actions are unlocked.
    QCOMPARE(availableActions(PetVersion::common, 1), keys({"feed", "sleep", "play", "idle"}));
    QCOMPARE(availableActions(PetVersion::standard, 3),
             keys({"feed", "play", "headpat", "idle", "sleep", "tilt_head", "lick_paw"}));
    QCOMPARE(availableActions(PetVersion::pro, 12).size(), 21);
    QVERIFY(!availableActions(PetVersion::pro, 12).contains(QStringLiteral("walk_left")));
}

void TestPetRules::levelingNotifier() {
    LevelingState stored;
    stored.growthPoints = 80;
    // Deliberately at odds with the points. The level is worked out again from 80 points, giving
    // 3, so a stored level cannot grant actions the points have not earned.
    stored.level = 9;
    LevelingNotifier leveling(nullptr, stored, PetVersion::common);
    QCOMPARE(leveling.state().level, 3);
    QCOMPARE(leveling.state().unlockedActions, keys({"feed", "sleep", "play", "idle", "tilt_head", "lick_paw"}));
    QSignalSpy changes(&leveling, &Notifier::changed);
    // Zero and negative growth are ignored without a notification; points never go down this way.
    leveling.addGrowth(0);
    leveling.addGrowth(-3);
    QCOMPARE(changes.count(), 0);
    leveling.setVersion(PetVersion::pro);
    QCOMPARE(leveling.state().growthPoints, qint64(80));
    QCOMPARE(leveling.state().level, 3);
    QVERIFY(leveling.state().unlockedActions.contains(QStringLiteral("shake")));
    // 80 + 200 = 280 points, which reaches level 5. The points kept across the version change are
    // the base for the sum.
    leveling.addGrowth(200);
    QCOMPARE(leveling.state().level, 5);
    QVERIFY(leveling.state().unlockedActions.contains(QStringLiteral("chase_butterfly")));
    QCOMPARE(LevelingNotifier().state(), LevelingState::initial(PetVersion::standard));
}

void TestPetRules::scaleNormalisation_data() {
    QTest::addColumn<qint64>("in");
    QTest::addColumn<int>("out");
    // Values are rounded to the nearest multiple of 5 and held within 25 to 300. So 102 goes down
    // to 100 and 103 up to 105, 297 becomes 295 and 298 becomes 300, while 12 and -50 end at the
    // lower bound.
    for (auto [in, out] : std::initializer_list<std::pair<qint64, int>>{
             {103, 105}, {102, 100}, {12, 25}, {999, 300}, {297, 295}, {298, 300}, {-50, 25}, {100, 100}}) {
        QTest::addRow("%lld", static_cast<long long>(in)) << in << out;
    }
}

void TestPetRules::scaleNormalisation() {
    QFETCH(qint64, in);
    QFETCH(int, out);
    QCOMPARE(normalizePetScalePercent(in), out);
}

void TestPetRules::scaleSavesAreOrdered() {
    TempPrefs prefs;
    PetScaleNotifier scale(&prefs.repository(), 100);
    QSignalSpy changes(&scale, &Notifier::changed);
    // 102 rounds to 100, the value already held. The comparison is made after rounding, so there
    // is neither a notification nor a save.
    scale.setScalePercent(102);
    QCOMPARE(changes.count(), 0);
    QVERIFY(!storedScale(prefs)); // nothing written
    // Each step adds 5, so ten steps lead from 100 to 150. The file must then hold the last value,
    // not one from an earlier save.
    for (int i = 0; i < 10; ++i) scale.zoomIn();
    QCOMPARE(scale.state(), 150);
    QCOMPARE(storedScale(prefs), std::optional<qint64>(150));
    scale.setScalePercent(298);
    QVERIFY(!scale.canZoomIn());
    QCOMPARE(storedScale(prefs), std::optional<qint64>(300));

    // A failing save is logged and the in-memory value stays.
    QTemporaryDir dir;
    // An ordinary file named "f" stands where the store's path needs a directory, so
    // "f/preferences.json" cannot be created and the save is bound to fail.
    QFile blocker(dir.filePath(QStringLiteral("f")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JsonFilePreferenceStore brokenStore(dir.filePath(QStringLiteral("f/preferences.json")));
    AppStateRepository broken(brokenStore);
    // Must be in place before zoomOut(), because the failure is logged during that call.
    LogCapture log;
    PetScaleNotifier failing(&broken, 100);
    failing.zoomOut();
    QCOMPARE(failing.state(), 95);
    QCOMPARE(log.lines().size(), 1);
}

QTEST_GUILESS_MAIN(TestPetRules)
#include "test_pet_rules.moc"
