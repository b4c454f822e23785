// The interaction panel: mood and day counting rules, the metrics it shows at a fixed time, the
// dock for pets of different versions, levels and clips, and what its buttons do.
#include "core/app/app_scope.h"
#include "base/await_blocking.h"
#include "base/clock.h"
#include "core/app/startup.h"
#include "core/leveling/leveling_notifier.h"
#include "data/models/leveling_rules.h"
#include "core/stats/stats_notifier.h"
#include "core/state/current_action_notifier.h"
#include "features/desktop_pet/interaction_hud_rules.h"
#include "features/desktop_pet/widgets/interaction_hud.h"
#include "support/fake_clock.h"
#include "support/temp_prefs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QToolTip>
#include <QtTest>

// Lets the meta-type system carry PetStats, which the mood table needs for its column and QFETCH
// needs to read the value back. It has to stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(tamora::PetStats)

using namespace tamora;
using tamora::test::FakeClock;
using tamora::test::TempPrefs;

namespace {
// QDateTime reads the date and time in the machine's own time zone, so the tests below deal in
// local calendar days, whatever the zone.
qint64 localMs(int y, int m, int d, int hh, int mm) {
    return QDateTime(QDate(y, m, d), QTime(hh, mm)).toMSecsSinceEpoch();
}

// All three parameters have the same type, so a swapped pair still compiles; the order is
// intimacy, satiety, health. Other fields keep their PetStats defaults.
PetStats stats(qint64 intimacy, qint64 satiety, qint64 health) {
    PetStats s;
    s.intimacy = intimacy;
    s.satiety = satiety;
    s.health = health;
    return s;
}

// A scope whose stored pet "p1" has these clips.
AppScopeOverrides storedPetWithClips(TempPrefs& prefs, decltype(Pet::generatedAssetPaths) clips) {
    AppScopeOverrides overrides;
    // Only the address is stored, so prefs has to outlive the scope built from these overrides.
    // The tests declare prefs first for that reason.
    overrides.repository = &prefs.repository();
    StoredPetState stored;
    stored.pet.id = "p1";
    stored.pet.generatedAssetPaths = std::move(clips);
    overrides.storedPet = stored;
    return overrides;
}

// Gives the object names of the dock's buttons in reading order, so a test can compare what the
// user sees with a plain list.
QStringList dockKeys(const InteractionHud& hud) {
    QStringList keys;
    const auto* strip = hud.findChild<QWidget*>("hud_actions_strip");
    // A hud without the strip gives the same empty list as a strip with no buttons.
    if (!strip) return keys;
    QList<QAbstractButton*> buttons = strip->findChildren<QAbstractButton*>();
    // findChildren follows the object tree, not the screen, so the buttons are sorted by row and
    // then by column. Positions are mapped to the window to stay comparable under different
    // parents: (50, 0) comes before (0, 41).
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (QAbstractButton* b : buttons) {
        // isVisibleTo looks at explicit hiding, not at clipping, so a button scrolled out of view
        // is still listed. Buttons without an object name are left out.
        if (!b->objectName().isEmpty() && b->isVisibleTo(hud.window())) keys << b->objectName();
    }
    return keys;
}
} // namespace

// Qt Test runs the private slots in order of declaration; a slot ending in _data fills the table
// whose rows its partner then runs one by one. Tests that need a scope build their own, so none
// relies on what another left behind.
class TestInteractionHud final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mood_data();
    void mood();
    void companionDays_data();
    void companionDays();
    void todaysInteractions();
    void panelShowsMetricsAtTheClocksTime();
    void dock_data();
    void dock();
    void feedButtonFeedsGrowsPlaysAndCloses();
    void furtherActionCountsWithoutStatsOrGrowth();
    void levelEarnedByFeedingSurvivesRestart();
    void escapeClosesOnlyWhileOpen();
    void panelScalesInAndTooltipsWait();
};

void TestInteractionHud::mood_data() {
    QTest::addColumn<PetStats>("value");
    QTest::addColumn<QString>("text");
    // The colour travels as an int, so the enum needs no meta-type declaration; mood() casts it
    // back.
    QTest::addColumn<int>("color");
    // (50 + 50 + 100) / 3 = 66.67, which rounds to 67.
    QTest::newRow("defaults: average 67") << stats(50, 50, 100) << "状态很好" << int(HudMoodColor::primary);
    QTest::newRow("average 82") << stats(90, 80, 76) << "今天状态超棒" << int(HudMoodColor::green);
    // The average is 239 / 3 = 79.67, yet health of 39 decides the mood before any average is
    // looked at.
    QTest::newRow("poor health wins over a high average") << stats(100, 100, 39) << "需要多一点照顾" << int(HudMoodColor::error);
    // Satiety of 34 would be enough for the hungry text, as the next row shows, so this row fixes
    // the order of the two checks.
    QTest::newRow("health before hunger") << stats(80, 34, 39) << "需要多一点照顾" << int(HudMoodColor::error);
    QTest::newRow("hungry") << stats(80, 34, 90) << "肚子有点饿了" << int(HudMoodColor::orange);
    // The average is 204 / 3 = 68, the same as in the hungry row; only the low intimacy picks this
    // text.
    QTest::newRow("lonely") << stats(34, 80, 90) << "想和你一起玩" << int(HudMoodColor::pink);
    QTest::newRow("average 61") << stats(40, 43, 100) << "陪陪我吧" << int(HudMoodColor::primary);
    // 185 / 3 = 61.67. Cutting off the fraction would give 61 and the text of the row above, so
    // rounding has to come before the comparison.
    QTest::newRow("61.67 rounds to 62") << stats(40, 45, 100) << "状态很好" << int(HudMoodColor::primary);
    QTest::newRow("81.67 rounds to 82") << stats(80, 80, 85) << "今天状态超棒" << int(HudMoodColor::green);
}

void TestInteractionHud::mood() {
    QFETCH(PetStats, value);
    QFETCH(QString, text);
    QFETCH(int, color);
    QCOMPARE(hudMood(value), (HudMood{text, HudMoodColor(color)}));
}

void TestInteractionHud::companionDays_data() {
    QTest::addColumn<qint64>("acquiredAt");
    QTest::addColumn<qint64>("companionStartedAt");
    QTest::addColumn<int>("days");
    const qint64 lateYesterday = localMs(2026, 3, 9, 23, 59);
    // Only nine hours and one minute pass before the test's "now" of 10 March 09:00, but midnight
    // lies between. Calendar days are counted, and the first day counts as 1.
    QTest::newRow("acquired at 23:59 yesterday") << lateYesterday << qint64(0) << 2;
    // The same instant in seconds must give the same answer, so companionDayCount has to recognise
    // the unit from the value itself.
    QTest::newRow("acquired in seconds") << lateYesterday / 1000 << qint64(0) << 2;
    // Zero means unknown; it must not be taken as a date in 1970.
    QTest::newRow("nothing known") << qint64(0) << qint64(0) << 1;
    // 1 March to 10 March is nine midnights, plus the first day: 10.
    QTest::newRow("companion start when never acquired") << qint64(0) << localMs(2026, 3, 1, 8, 0) << 10;
    // Counting from 1 January would give 69, so a result of 1 proves which date was used.
    QTest::newRow("acquired wins over companion start") << localMs(2026, 3, 10, 0, 0) << localMs(2026, 1, 1, 8, 0) << 1;
    // A start after "now" is held at 1 and never gives zero or a negative count.
    QTest::newRow("a start in the future") << localMs(2026, 4, 1, 8, 0) << qint64(0) << 1;
    // 365 days have passed, plus the first day.
    QTest::newRow("a year ago") << localMs(2025, 3, 10, 12, 0) << qint64(0) << 366;
}

void TestInteractionHud::companionDays() {
    QFETCH(qint64, acquiredAt);
    QFETCH(qint64, companionStartedAt);
    QFETCH(int, days);
    QCOMPARE(companionDayCount(acquiredAt, companionStartedAt, localMs(2026, 3, 10, 9, 0)), days);
}

void TestInteractionHud::todaysInteractions() {
    const qint64 now = localMs(2026, 3, 10, 9, 0);
    PetStats s;
    s.todayInteractions = 7;
    // The stored count belongs to the day whose local midnight is kept beside it, and is valid
    // only while that is also today's midnight.
    s.interactionDay = localMidnightMs(now);
    QCOMPARE(interactionCountForToday(s, now), 7);
    // The 7 is still in the stats; it reads as 0 because the day no longer matches.
    s.interactionDay = localMidnightMs(localMs(2026, 3, 9, 22, 0));
    QCOMPARE(interactionCountForToday(s, now), 0);
}

void TestInteractionHud::panelShowsMetricsAtTheClocksTime() {
    // Set up before the scope and the panel, so that the first metrics they work out already use
    // this time.
    FakeClock clock(localMs(2026, 3, 10, 9, 0));
    TempPrefs prefs;
    AppScopeOverrides overrides;
    overrides.repository = &prefs.repository();
    StoredPetState stored;
    stored.pet.id = "p1";
    // A name made only of spaces counts as no name, so the label has to show the placeholder
    // checked below.
    stored.pet.name = "  ";
    stored.pet.acquiredAt = localMs(2026, 3, 9, 23, 59);
    stored.stats.todayInteractions = 3;
    stored.stats.interactionDay = localMidnightMs(clock.nowMs());
    stored.stats.satiety = 20;
    overrides.storedPet = stored;
    AppScope scope(overrides);
    InteractionHud hud(scope);
    auto* metrics = hud.findChild<QWidget*>("hud_companion_metrics");
    QVERIFY(metrics);
    QCOMPARE(metrics->accessibleName(), QString("陪伴 2 天，今日互动 3 次"));
    QCOMPARE(hud.findChild<QLabel*>("hud_pet_name")->text(), QString("未命名宠物"));
    QCOMPARE(hud.findChild<QLabel*>("hud_mood")->text(), QString("肚子有点饿了"));
    QCOMPARE(hud.findChild<QWidget*>("hud_stat_satiety")->accessibleName(), QString("饱食度 20%"));
    QCOMPARE(hud.findChild<QWidget*>("hud_close_btn")->accessibleName(), QString("关闭宠物状态"));

    // The next day the count starts again (until the next interaction) and a day is added.
    clock.set(localMs(2026, 3, 11, 9, 0));
    // Replacing the stats gives the panel a change to react to after the clock has moved. The
    // stored day is still 10 March, so the 3 interactions now read as 0.
    scope.statsProvider().replace(scope.statsProvider().state().copyWith({.intimacy = 51}));
    QCOMPARE(metrics->accessibleName(), QString("陪伴 3 天，今日互动 0 次"));
}

void TestInteractionHud::dock_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("clips");
    QTest::addColumn<QStringList>("buttons");
    const int standard = int(PetVersion::standard), pro = int(PetVersion::pro);
    // With no clips, dock() stores no pet at all, so this row's version and level go unused.
    QTest::newRow("the default pet has no clips") << standard << 1 << QStringList{} << QStringList{};
    // The clips are listed with headpat first to show that their order does not matter; idle has a
    // clip but gets no button.
    QTest::newRow("standard level 1: feed then headpat")
        << standard << 1 << QStringList{"headpat", "feed", "idle"} << QStringList{"hud_feed_btn", "hud_action_headpat"};
    // tilt_head has a clip, but a clip alone is not enough: the level must have unlocked it.
    QTest::newRow("pro level 1: an unlock action is not shown yet")
        << pro << 1 << QStringList{"tilt_head", "stretch", "play", "feed"}
        << QStringList{"hud_feed_btn", "hud_play_btn", "hud_action_stretch"};
    // giant is listed before tilt_head but appears after it. stretch is left out for a standard
    // pet, and walk_left and sleep get no button.
    QTest::newRow("standard at the top level: unlocks in catalogue order, no pro actions")
        << standard << 12 << QStringList{"giant", "stretch", "tilt_head", "walk_left", "sleep"}
        << QStringList{"hud_action_tilt_head", "hud_action_giant"};
    QTest::newRow("more than eight buttons scroll")
        << pro << 12
        << QStringList{"feed", "play", "stretch", "follow", "drink", "spin", "shake", "tilt_head", "lick_paw", "beg"}
        << QStringList{"hud_feed_btn",       "hud_play_btn",      "hud_action_stretch",  "hud_action_follow",
                       "hud_action_drink",   "hud_action_spin",   "hud_action_shake",    "hud_action_tilt_head",
                       "hud_action_lick_paw", "hud_action_beg"};
}

void TestInteractionHud::dock() {
    QFETCH(int, version);
    QFETCH(int, level);
    QFETCH(QStringList, clips);
    QFETCH(QStringList, buttons);
    TempPrefs prefs;
    AppScopeOverrides overrides;
    overrides.repository = &prefs.repository();
    if (!clips.isEmpty()) {
        StoredPetState stored;
        stored.pet.id = "p1";
        stored.pet.version = PetVersion(version);
        // The test creates no such files; having a path under the key is enough for a button.
        for (const QString& key : clips) stored.pet.generatedAssetPaths[key] = "/pets/p1/" + key + ".gif";
        LevelingState leveling;
        // Only the points are set here. normalizedFor works out the level and its unlocks for the
        // pet's version, so the row's level is reached the way the rules define it.
        leveling.growthPoints = levelThreshold(level);
        stored.leveling = leveling.normalizedFor(PetVersion(version));
        overrides.storedPet = stored;
    }
    AppScope scope(overrides);
    InteractionHud hud(scope);
    // dockKeys sorts by position, so the hud needs its size and has to be open and shown before
    // the buttons are read.
    hud.resize(344, 240);
    hud.setOpen(true);
    hud.show();
    QCOMPARE(dockKeys(hud), buttons);
    auto* strip = hud.findChild<QWidget*>("hud_actions_strip");
    // Two rows of 41-pixel buttons take 82 pixels, so ten buttons must not make the strip grow by
    // a third row.
    QVERIFY(strip->height() <= 85);
    if (!buttons.isEmpty()) {
        auto* first = hud.findChild<QAbstractButton*>(buttons.first());
        QCOMPARE(first->height(), 41);
        QVERIFY(!first->toolTip().isEmpty());
        QCOMPARE(first->accessibleName(), first->toolTip());
    }
}

void TestInteractionHud::feedButtonFeedsGrowsPlaysAndCloses() {
    FakeClock clock(localMs(2026, 3, 10, 9, 0));
    TempPrefs prefs;
    AppScope scope(storedPetWithClips(prefs, {{"feed", "/p/feed.gif"}, {"play", "/p/play.gif"}}));
    InteractionHud hud(scope);
    hud.resize(344, 240);
    hud.setOpen(true);
    hud.show();
    // The spy has to exist before the first click, as it records only signals sent after its
    // creation.
    QSignalSpy closed(&hud, &InteractionHud::closeRequested);
    const PetStats before = scope.statsProvider().state();
    const qint64 growth = scope.levelingProvider().state().growthPoints;

    QTest::mouseClick(hud.findChild<QAbstractButton*>("hud_feed_btn"), Qt::LeftButton);
    const PetStats after = scope.statsProvider().state();
    // Any gain from 10 to 15 passes, both ends included, so the test does not depend on an exact
    // amount.
    QVERIFY(after.satiety - before.satiety >= 10 && after.satiety - before.satiety <= 15);
    QCOMPARE(interactionCountForToday(after, clock.nowMs()), 1);
    QCOMPARE(scope.levelingProvider().state().growthPoints, growth + 5);
    QCOMPARE(scope.currentActionProvider().state().key(), QString("feed"));
    QCOMPARE(closed.count(), 1);

    scope.currentActionProvider().resetToIdle();
    QTest::mouseClick(hud.findChild<QAbstractButton*>("hud_play_btn"), Qt::LeftButton);
    // Growth adds up over both clicks: 5 for feeding and 3 for playing make 8.
    QCOMPARE(scope.levelingProvider().state().growthPoints, growth + 8);
    QCOMPARE(scope.currentActionProvider().state().key(), QString("play"));
    QCOMPARE(closed.count(), 2);
}

void TestInteractionHud::levelEarnedByFeedingSurvivesRestart() {
    FakeClock clock(localMs(2026, 3, 10, 9, 0));
    TempPrefs prefs;
    Pet pet;
    pet.id = "p1";
    pet.version = PetVersion::standard;
    pet.generatedAssetPaths = {{"feed", "/p/feed.gif"}};
    // Waits until the pet is saved, because the startup load below has to find it in the
    // repository.
    awaitBlocking(prefs.repository().savePet(pet));
    {
        // Uses the real startup load instead of overrides made by hand. The inner block destroys
        // this scope before the storage is reopened.
        AppScope scope(awaitBlocking(loadStartupOverrides(prefs.repository())));
        InteractionHud hud(scope);
        hud.resize(344, 240);
        hud.show();
        for (int i = 0; i < 6; ++i) { // 6 feeds x 5 points = 30 points: level 2
            hud.setOpen(true);
            QTest::mouseClick(hud.findChild<QAbstractButton*>("hud_feed_btn"), Qt::LeftButton);
        }
        QCOMPARE(scope.levelingProvider().state().level, 2);
        // Leveling saves go through a queue, so it must run empty before the scope ends, or the
        // last points might be missing after the reload.
        awaitBlocking(scope.levelingProvider().saveQueue().drained());
    }

    prefs.reopen();
    AppScope restarted(awaitBlocking(loadStartupOverrides(prefs.repository())));
    const LevelingState after = restarted.levelingProvider().state();
    QCOMPARE(after.growthPoints, 30);
    QCOMPARE(after.level, 2);
    // The unlock comes with level 2 and does not depend on clips: this pet has only a feed clip.
    QVERIFY(after.unlockedActions.contains(QStringLiteral("tilt_head")));
}

// Unlike feed and play, a headpat leaves intimacy, satiety and growth as they were, but it still
// counts as an interaction, starts its action and asks for the panel to close.
void TestInteractionHud::furtherActionCountsWithoutStatsOrGrowth() {
    FakeClock clock(localMs(2026, 3, 10, 9, 0));
    TempPrefs prefs;
    AppScope scope(storedPetWithClips(prefs, {{"headpat", "/p/headpat.gif"}}));
    InteractionHud hud(scope);
    hud.setOpen(true);
    hud.show();
    QSignalSpy closed(&hud, &InteractionHud::closeRequested);
    const PetStats before = scope.statsProvider().state();
    auto* headpat = hud.findChild<QAbstractButton*>("hud_action_headpat");
    QVERIFY(headpat);
    QCOMPARE(headpat->toolTip(), QString("让宠物摸摸头"));
    QTest::mouseClick(headpat, Qt::LeftButton);
    const PetStats after = scope.statsProvider().state();
    QCOMPARE(after.intimacy, before.intimacy);
    QCOMPARE(after.satiety, before.satiety);
    QCOMPARE(interactionCountForToday(after, clock.nowMs()), 1);
    QCOMPARE(scope.levelingProvider().state().growthPoints, qint64(0));
    QCOMPARE(scope.currentActionProvider().state().key(), QString("headpat"));
    QCOMPARE(closed.count(), 1);
}

void TestInteractionHud::escapeClosesOnlyWhileOpen() {
    TempPrefs prefs;
    AppScopeOverrides overrides;
    overrides.repository = &prefs.repository();
    AppScope scope(overrides);
    QWidget window;
    window.resize(400, 400);
    // The window owns the hud as its parent. Locals are destroyed in reverse order, so both are
    // gone before the scope that the hud uses.
    auto* hud = new InteractionHud(scope, &window);
    hud->setGeometry(8, 8, 344, 238);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closed(hud, &InteractionHud::closeRequested);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(closed.count(), 0);
    QVERIFY(hud->panel()->isHidden() || !hud->isVisible());

    hud->setOpen(true);
    window.activateWindow();
    // Activation and focus arrive through the event loop, so the test waits until the hud or one
    // of its children has the focus.
    QTRY_VERIFY(hud->hasFocus() || hud->isAncestorOf(QApplication::focusWidget()));
    // The key goes to whichever widget has the focus, so Escape has to work from a child of the
    // hud as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(closed.count(), 1);

    hud->setOpen(false);
    // Closing is animated, so the hud disappears some time after the call; by then it must also
    // have given up the focus.
    QTRY_VERIFY(!hud->isVisible());
    QVERIFY(!hud->hasFocus());
}

// Opening grows the panel from 0.95 to full size as it fades in; closing shrinks it back. A dock
// button's tooltip (its accessible name too) comes only after the pointer has rested on it.
void TestInteractionHud::panelScalesInAndTooltipsWait() {
    TempPrefs prefs;
    AppScope scope(storedPetWithClips(prefs, {{"feed", "/p/feed.gif"}}));
    InteractionHud hud(scope);
    hud.resize(344, 240);
    hud.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hud));

    hud.setOpen(true);
    // Read before the event loop runs again, so the animation is still at its starting values.
    QCOMPARE(hud.panelScale(), 0.95);
    QCOMPARE(hud.panelOpacity(), 0.0);
    QTRY_COMPARE(hud.panelScale(), 1.0);
    // Checked without waiting, so the fade may not end later than the scaling.
    QCOMPARE(hud.panelOpacity(), 1.0);

    auto* feed = hud.findChild<QAbstractButton*>("hud_feed_btn");
    QVERIFY(feed);
    QElapsedTimer rested;
    // Started before the pointer moves, so the measured time covers the whole delay.
    rested.start();
    QTest::mouseMove(feed);
    QVERIFY(!QToolTip::isVisible());
    QTRY_VERIFY(QToolTip::isVisible());
    // The 5 ms allow for a timer that fires slightly early.
    QVERIFY2(rested.elapsed() >= InteractionHud::kTooltipDelayMs - 5, qPrintable(QString::number(rested.elapsed())));
    QCOMPARE(InteractionHud::kTooltipDelayMs, 420);
    QCOMPARE(QToolTip::text(), QString("给宠物喂食"));
    QCOMPARE(QToolTip::text(), feed->accessibleName());

    hud.setOpen(false);
    QTRY_COMPARE(hud.panelScale(), 0.95);
    QTRY_VERIFY(!hud.isVisible());
    // Windows hides a tooltip window on its next turn of the event loop.
    QTRY_VERIFY(!QToolTip::isVisible() || QToolTip::text() != feed->toolTip());
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestInteractionHud)
#include "test_interaction_hud.moc"
