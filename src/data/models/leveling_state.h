#pragma once

#include "base/json.h"
#include "data/models/pet_enums.h"

#include <QStringList>

#include <optional>

namespace tamora {

// The pet's growth. `unlockedActions` is an insertion-ordered set of action keys.
class LevelingState final {
public:
    qint64 growthPoints = 0;
    int level = 1;
    QStringList unlockedActions;

    // 0 points, level 1, the version's actions at level 1.
    static LevelingState initial(PetVersion version);
    // Same points; level and actions recomputed for the version (stored level and set discarded).
    LevelingState normalizedFor(PetVersion version) const;

    struct Changes {
        std::optional<qint64> growthPoints;
        std::optional<int> level;
        std::optional<QStringList> unlockedActions;
    };
    LevelingState copyWith(const Changes& changes) const;

    Json toJson() const;
    // Throws FormatException unless "growthPoints" is an integer. The level is recomputed.
    static LevelingState fromJson(const Json& json);

    bool operator==(const LevelingState&) const = default;
};

} // namespace tamora
