/*
 * Maps growth points to a level, and a level to the actions open to a pet, using fixed tables. The
 * version changes only the base list; the unlocks are shared. No state is kept between calls.
 */
#include "data/models/leveling_rules.h"

#include <array>

namespace tamora {

namespace {
// Index i holds the points at which level i + 1 starts. The values must ascend, because
// levelForPoints stops at the first one above the total.
constexpr std::array<qint64, kMaxLevel> kThresholds{0, 30, 80, 160, 280, 450, 680, 980, 1360, 1840, 2440, 3180};
// Index i unlocks at level i + 2.
constexpr std::array<const char*, 11> kLevelUnlocks{"tilt_head", "lick_paw", "beg",      "chase_butterfly",
                                                    "toilet",    "peek",     "mischief", "eat_icon",
                                                    "parkour",   "runaway",  "giant"};

QStringList baseActions(PetVersion version) {
    switch (version) {
    case PetVersion::standard:
        return {QStringLiteral("feed"), QStringLiteral("play"), QStringLiteral("headpat"), QStringLiteral("idle"),
                QStringLiteral("sleep")};
    case PetVersion::pro:
        return {QStringLiteral("feed"),  QStringLiteral("play"),   QStringLiteral("headpat"), QStringLiteral("stretch"),
                QStringLiteral("follow"), QStringLiteral("drink"), QStringLiteral("spin"),    QStringLiteral("shake"),
                QStringLiteral("idle"),  QStringLiteral("sleep")};
    case PetVersion::common:
        break;
    }
    return {QStringLiteral("feed"), QStringLiteral("sleep"), QStringLiteral("play"), QStringLiteral("idle")};
}
} // namespace

// Counts the thresholds reached: 100 points pass 0, 30 and 80 and stop at 160, giving level 3. A
// negative total passes none, and that 0 is raised to 1.
int levelForPoints(qint64 points) {
    int level = 0;
    for (qint64 threshold : kThresholds) {
        if (threshold > points) {
            break;
        }
        ++level;
    }
    return level < 1 ? 1 : level;
}

qint64 levelThreshold(int level) {
    // Levels outside the table are clamped to keep the index in range: 0 gives 0 points, 13 gives
    // 3180.
    if (level < 1) return kThresholds.front();
    if (level > kMaxLevel) return kThresholds.back();
    return kThresholds[static_cast<std::size_t>(level - 1)];
}

QStringList availableActions(PetVersion version, int level) {
    QStringList actions = baseActions(version);
    for (std::size_t i = 0; i < kLevelUnlocks.size(); ++i) {
        // Level 3 takes i = 0 and 1, adding "tilt_head" and "lick_paw"; level 1 adds nothing.
        if (static_cast<int>(i) + 2 <= level) {
            actions.append(QLatin1String(kLevelUnlocks[i]));
        }
    }
    return actions;
}

} // namespace tamora
