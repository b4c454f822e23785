#pragma once

#include "data/models/pet_stats.h"

#include <QString>

namespace tamora {

// Days the pet has kept the user company, counting its first calendar day as day 1. The start
// is `acquiredAt` when set, else `companionStartedAt`; a start of up to twelve digits is read as
// seconds. Calendar dates in local time, so daylight-saving changes do not matter. At least 1.
int companionDayCount(qint64 acquiredAt, qint64 companionStartedAt, qint64 nowMs);

// Today's interactions: zero until the first interaction of a new local day.
qint64 interactionCountForToday(const PetStats& stats, qint64 nowMs);

enum class HudMoodColor { error, orange, pink, green, primary };
struct HudMood {
    QString text;
    HudMoodColor color;
    bool operator==(const HudMood&) const = default;
};
// One line about how the pet feels; a pressing need comes before the overall average.
HudMood hudMood(const PetStats& stats);

// The Material icon of a dock button for an action without a picture of its own.
QString hudActionIconName(const QString& actionKey);

} // namespace tamora
