#pragma once

#include "data/models/pet_enums.h"

#include <QStringList>

namespace tamora {

inline constexpr int kMaxLevel = 12;

// Level 1..12 for a growth point total (negative totals are level 1).
int levelForPoints(qint64 points);
// Minimum growth points of a level (1..12).
qint64 levelThreshold(int level);
// The version's base actions followed by every action unlocked at or below `level`.
QStringList availableActions(PetVersion version, int level);

} // namespace tamora
