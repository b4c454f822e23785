/*
 * Copies, reads, writes and prints a pet's stats. Reading is strict about the three main stats and
 * lenient about the bookkeeping fields, and both reading and copying bring the three stats into
 * 0..100. Writing puts the fields out as they stand, without clamping.
 */
#include "data/models/pet_stats.h"

#include "base/errors.h"

#include <algorithm>
#include <limits>

namespace tamora {

namespace {
qint64 clampStat(qint64 v) {
    return std::clamp<qint64>(v, 0, 100);
}

qint64 requiredInt(const Json& json, const char* key) {
    const Json* v = member(json, key);
    // The test is on the JSON type, so 50 passes while 50.0 and "50" are rejected.
    if (!v || !v->is_number_integer()) {
        throw FormatException(QStringLiteral("状态数据字段 %1 不是整数").arg(QLatin1String(key)));
    }
    // A huge unsigned number could turn negative in the signed cast and then be clamped to 0.
    // Capping it at 100 first keeps it at the top of the range.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > 100 ? 100 : static_cast<qint64>(u);
    }
    return v->get<qint64>();
}
} // namespace

PetStats PetStats::copyWith(const Changes& c) const {
    PetStats s;
    s.intimacy = clampStat(c.intimacy.value_or(intimacy));
    s.satiety = clampStat(c.satiety.value_or(satiety));
    // Changes has no health member, so a copy carries the current health over.
    s.health = clampStat(health);
    s.companionStartedAt = c.companionStartedAt.value_or(companionStartedAt);
    s.interactionDay = c.interactionDay.value_or(interactionDay);
    s.todayInteractions = c.todayInteractions.value_or(todayInteractions);
    return s;
}

Json PetStats::toJson() const {
    Json j = Json::object();
    j["intimacy"] = intimacy;
    j["satiety"] = satiety;
    j["health"] = health;
    j["companionStartedAt"] = companionStartedAt;
    j["interactionDay"] = interactionDay;
    j["todayInteractions"] = todayInteractions;
    return j;
}

PetStats PetStats::fromJson(const Json& json) {
    PetStats s;
    s.intimacy = clampStat(requiredInt(json, "intimacy"));
    s.satiety = clampStat(requiredInt(json, "satiety"));
    s.health = clampStat(requiredInt(json, "health"));
    s.companionStartedAt = intValue(member(json, "companionStartedAt"));
    s.interactionDay = intValue(member(json, "interactionDay"));
    s.todayInteractions = std::clamp<qint64>(intValue(member(json, "todayInteractions")), 0, kMaxTodayInteractions);
    return s;
}

QString PetStats::toString() const {
    return QStringLiteral("PetStats(intimacy: %1, satiety: %2, health: %3, companionStartedAt: %4, "
                          "interactionDay: %5, todayInteractions: %6)")
        .arg(intimacy)
        .arg(satiety)
        .arg(health)
        .arg(companionStartedAt)
        .arg(interactionDay)
        .arg(todayInteractions);
}

} // namespace tamora
