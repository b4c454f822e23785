/*
 * Holds the fixed table of actions and answers questions from it: by key, by tier and by which
 * buttons to offer. Table order matters, because idle() and the fallback of byKey() take the first
 * entry, and unlockKeys() and hudSlots() walk it front to back. The key lists are built on first
 * use and then handed out by reference.
 */
#include "data/assets/action_animations.h"

#include <array>

namespace tamora {

namespace {
using T = ActionTier;
using G = ActionTrigger;
// The size is written out, so a new action needs the count raised with it. A count above the
// number of rows would leave entries with null key and label pointers.
constexpr std::array<ActionAnimation, 22> kAll{{
    {"idle", "待机", T::common, G::idle},
    {"sleep", "休眠", T::common, G::sleep},
    {"walk_left", "行走", T::common, G::idle},
    {"feed", "喂食", T::common, G::menu},
    {"play", "玩耍", T::common, G::menu},
    {"headpat", "摸摸头", T::standard, G::menu},
    {"stretch", "伸懒腰", T::pro, G::menu},
    {"follow", "跟随", T::pro, G::menu},
    {"drink", "喝水", T::pro, G::menu},
    {"spin", "转圈圈", T::pro, G::menu},
    {"shake", "握手", T::pro, G::menu},
    {"tilt_head", "歪头卖萌", T::unlock, G::special},
    {"lick_paw", "舔爪子", T::unlock, G::special},
    {"beg", "祈求作揖", T::unlock, G::special},
    {"chase_butterfly", "追蝴蝶", T::unlock, G::special},
    {"toilet", "去厕所", T::unlock, G::special},
    {"peek", "偷看你", T::unlock, G::special},
    {"mischief", "捣乱", T::unlock, G::special},
    {"eat_icon", "吃图标", T::unlock, G::special},
    {"parkour", "跑酷", T::unlock, G::special},
    {"runaway", "离家出走", T::unlock, G::special},
    {"giant", "变巨大", T::unlock, G::special},
}};
} // namespace

QString actionTierName(ActionTier tier) {
    // Indexed by the enumerator's value, so the names must follow the order of ActionTier, and a
    // new tier needs a name here or the read runs past the end.
    static const char* const names[] = {"common", "standard", "pro", "unlock"};
    return QString::fromLatin1(names[static_cast<int>(tier)]);
}

QString actionTriggerName(ActionTrigger trigger) {
    // Bound to the order of ActionTrigger in the same way.
    static const char* const names[] = {"idle", "sleep", "menu", "special"};
    return QString::fromLatin1(names[static_cast<int>(trigger)]);
}

QString ActionAnimation::toString() const {
    return QStringLiteral("ActionAnimation(") + key() + QStringLiteral(", ") + actionTierName(tier) +
           QStringLiteral(", ") + actionTriggerName(trigger) + u')';
}

namespace ActionAnimations {

std::span<const ActionAnimation> all() {
    return kAll;
}

const ActionAnimation& idle() {
    return kAll[0];
}

const ActionAnimation& byKey(const QString& key) {
    for (const auto& a : kAll) {
        if (key == QLatin1String(a.keyAscii)) {
            return a;
        }
    }
    return kAll[0];
}

const QStringList& baseKeys() {
    static const QStringList keys{QStringLiteral("idle"), QStringLiteral("sleep"), QStringLiteral("walk_left"),
                                  QStringLiteral("feed"), QStringLiteral("play")};
    return keys;
}

const QStringList& unlockKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& a : kAll) {
            // Derived from the tier, so a new unlock row joins the list by itself, and
            // AssetCatalog::resolve() then looks for its clip in the unlock folder.
            if (a.tier == ActionTier::unlock) {
                k.append(a.key());
            }
        }
        return k;
    }();
    return keys;
}

bool isUnlockKey(const QString& key) {
    return unlockKeys().contains(key);
}

QList<HudActionSlot> hudSlots(const std::function<bool(const QString&)>& isAvailable,
                              const QStringList& unlockedActions) {
    QList<HudActionSlot> slots;
    // These two depend on availability alone; they need not be in unlockedActions.
    for (const char* base : {"feed", "play"}) {
        const ActionAnimation& a = byKey(QLatin1String(base));
        if (isAvailable(a.key())) {
            slots.append({a.key(), a.key(), a.label()});
        }
    }
    for (const auto& a : kAll) {
        const QString key = a.key();
        // Skipping base keys keeps feed and play from appearing twice. With spin, feed and headpat
        // unlocked and everything available, the slots are feed, play, headpat, spin: table order,
        // not the order of unlockedActions.
        if (baseKeys().contains(key) || !unlockedActions.contains(key)) {
            continue;
        }
        if (isAvailable(key)) {
            slots.append({key, key, a.label()});
        }
    }
    return slots;
}

} // namespace ActionAnimations
} // namespace tamora
