/*
 * Rules that turn a pet's times and stats into what is displayed: a day count, today's
 * interactions, a mood line and an icon name. The present time is passed in and no state is kept
 * between calls.
 */
#include "features/desktop_pet/interaction_hud_rules.h"

#include "base/clock.h"

#include <QDateTime>

#include <cmath>

namespace tamora {

int companionDayCount(qint64 acquiredAt, qint64 companionStartedAt, qint64 nowMs) {
    qint64 start = acquiredAt > 0 ? acquiredAt : companionStartedAt;
    if (start < 1) return 1;
    // 1'700'000'000 becomes 1'700'000'000'000, while 1'000'000'000'000 and above are already
    // milliseconds.
    if (start <= 999'999'999'999LL) start *= 1000;
    const QDate first = QDateTime::fromMSecsSinceEpoch(start).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    // From 23:59 yesterday to 00:01 today gives 1 + 1 = 2. A start after today gives zero or less,
    // which is raised to 1 below.
    const qint64 days = first.daysTo(today) + 1;
    return days < 1 ? 1 : static_cast<int>(std::min<qint64>(days, 1'000'000'000));
}

qint64 interactionCountForToday(const PetStats& stats, qint64 nowMs) {
    // The stored count belongs to the day whose local midnight is in interactionDay; on another
    // day it is out of date.
    return localMidnightMs(nowMs) == stats.interactionDay ? stats.todayInteractions : 0;
}

HudMood hudMood(const PetStats& stats) {
    const auto average =
        static_cast<qint64>(std::lround(static_cast<double>(stats.intimacy + stats.satiety + stats.health) / 3.0));
    // The first match wins: health 39 with satiety 10 gives the care line, not the hungry one.
    // Past these three checks, stats of 82, 82 and 81 average 81.67, which rounds to 82 and
    // reaches the top mood.
    if (stats.health < 40) return {QStringLiteral("需要多一点照顾"), HudMoodColor::error};
    if (stats.satiety < 35) return {QStringLiteral("肚子有点饿了"), HudMoodColor::orange};
    if (stats.intimacy < 35) return {QStringLiteral("想和你一起玩"), HudMoodColor::pink};
    if (average >= 82) return {QStringLiteral("今天状态超棒"), HudMoodColor::green};
    if (average < 62) return {QStringLiteral("陪陪我吧"), HudMoodColor::primary};
    return {QStringLiteral("状态很好"), HudMoodColor::primary};
}

QString hudActionIconName(const QString& actionKey) {
    static const std::pair<const char*, const char*> table[] = {
        {"stretch", "self_improvement"},
        {"follow", "directions_walk"},
        {"spin", "rotate_right"},
        {"shake", "handshake"},
        {"tilt_head", "psychology"},
        {"lick_paw", "cleaning_services"},
        {"beg", "volunteer_activism"},
        {"chase_butterfly", "flutter_dash"},
        {"toilet", "wc"},
        {"peek", "visibility"},
        {"mischief", "celebration"},
        {"eat_icon", "apps"},
        {"parkour", "directions_run"},
        {"runaway", "exit_to_app"},
        {"giant", "open_in_full"},
        {"headpat", "back_hand"},
        {"drink", "local_drink"},
    };
    for (const auto& [key, icon] : table) {
        if (actionKey == QLatin1String(key)) return QString::fromLatin1(icon);
    }
    // A key missing from the table still gets an icon.
    return QStringLiteral("pets");
}

} // namespace tamora
