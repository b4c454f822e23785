#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>

namespace tamora {

enum class ActionTier { common, standard, pro, unlock };
enum class ActionTrigger { idle, sleep, menu, special };

QString actionTierName(ActionTier tier);
QString actionTriggerName(ActionTrigger trigger);

// One thing the pet can do: a clip with a stable key. Actions are the same when their keys are.
struct ActionAnimation {
    const char* keyAscii;
    const char* labelUtf8;
    ActionTier tier;
    ActionTrigger trigger;

    QString key() const { return QString::fromLatin1(keyAscii); }
    QString label() const { return QString::fromUtf8(labelUtf8); }
    QString toString() const;

    bool operator==(const ActionAnimation& other) const { return key() == other.key(); }
};

// One button of the interaction panel's dock / one cell of a preview grid.
struct HudActionSlot {
    QString key;
    QString actionKey;
    QString label;
    bool operator==(const HudActionSlot&) const = default;
};

namespace ActionAnimations {
// The 22 actions, in catalogue order.
std::span<const ActionAnimation> all();
const ActionAnimation& idle();
// The entry with exactly this key; the idle action when none has it.
const ActionAnimation& byKey(const QString& key);
// "idle", "sleep", "walk_left", "feed", "play".
const QStringList& baseKeys();
// The eleven keys gained by levelling, in catalogue order.
const QStringList& unlockKeys();
bool isUnlockKey(const QString& key);
// Feed and play first (when available), then every other unlocked and available action in
// catalogue order; idle, sleep and walk_left never appear.
QList<HudActionSlot> hudSlots(const std::function<bool(const QString&)>& isAvailable,
                              const QStringList& unlockedActions);
} // namespace ActionAnimations

} // namespace tamora
