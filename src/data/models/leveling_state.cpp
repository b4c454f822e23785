/*
 * Creates, changes, saves and loads a pet's growth, with the points as the source of the level.
 * Loading recomputes the level but keeps the stored actions, as no version is at hand to derive
 * them from; normalizedFor then fits them to a version.
 */
#include "data/models/leveling_state.h"

#include "base/errors.h"
#include "data/models/leveling_rules.h"

#include <limits>

namespace tamora {

LevelingState LevelingState::initial(PetVersion version) {
    LevelingState s;
    s.growthPoints = 0;
    s.level = 1;
    s.unlockedActions = availableActions(version, 1);
    return s;
}

LevelingState LevelingState::normalizedFor(PetVersion version) const {
    LevelingState s;
    s.growthPoints = growthPoints;
    s.level = levelForPoints(growthPoints);
    s.unlockedActions = availableActions(version, s.level);
    return s;
}

// Fields are set independently: raising the points from 0 to 30 here leaves level 1 until
// normalizedFor makes it 2.
LevelingState LevelingState::copyWith(const Changes& c) const {
    LevelingState s = *this;
    if (c.growthPoints) s.growthPoints = *c.growthPoints;
    if (c.level) s.level = *c.level;
    if (c.unlockedActions) s.unlockedActions = *c.unlockedActions;
    return s;
}

Json LevelingState::toJson() const {
    Json j = Json::object();
    j["growthPoints"] = growthPoints;
    j["level"] = level;
    Json keys = Json::array();
    for (const QString& key : unlockedActions) {
        keys.push_back(toStd(key));
    }
    j["unlockedActions"] = std::move(keys);
    return j;
}

LevelingState LevelingState::fromJson(const Json& json) {
    const Json* points = member(json, "growthPoints");
    // A number written as 12.0 is a floating-point value in JSON and is rejected too.
    if (!points || !points->is_number_integer()) {
        throw FormatException(QStringLiteral("成长数据字段 growthPoints 不是整数"));
    }
    LevelingState s;
    // Unsigned values can exceed qint64, and a plain cast would turn them negative and drop the
    // level to 1, so they stop at the maximum. Negative integers take the other branch.
    if (points->is_number_unsigned()) {
        const auto u = points->get<std::uint64_t>();
        s.growthPoints = u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                             ? std::numeric_limits<qint64>::max()
                             : static_cast<qint64>(u);
    } else {
        s.growthPoints = points->get<qint64>();
    }
    s.level = levelForPoints(s.growthPoints);
    if (const Json* keys = member(json, "unlockedActions"); keys && keys->is_array()) {
        for (const Json& key : *keys) {
            const QString text = jsonToText(key);
            // Keeps the list a set in order of first appearance: feed, play, feed loads as feed,
            // play.
            if (!s.unlockedActions.contains(text)) {
                s.unlockedActions.append(text);
            }
        }
    }
    return s;
}

} // namespace tamora
