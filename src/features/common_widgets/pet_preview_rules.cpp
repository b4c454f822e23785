/*
 * Derives what a pet's preview shows from a UserPetDetail that is only read: the action slots, the
 * descriptive text, the slot icons, the action to begin with and the stage height. For the slots,
 * growth points give a level, the level and pet version give the available actions, and those are
 * matched with the actions that have an address. The same address test decides which action may
 * come up first. Nothing is kept between calls but constant tables, so the functions can be called
 * in any order.
 */
#include "features/common_widgets/pet_preview_rules.h"

#include "data/models/action_regeneration.h"
#include "data/models/cloud_json.h"
#include "data/models/leveling_rules.h"

#include <QHash>

#include <algorithm>

namespace tamora {

// Missing or non-object leveling data counts as 0 points, and a negative value is raised to 0, so
// the level lookup never receives a negative number.
qint64 previewGrowthPoints(const UserPetDetail& detail) {
    if (!detail.leveling.is_object()) return 0;
    const auto it = detail.leveling.find("growthPoints");
    if (it == detail.leveling.end()) return 0;
    return std::max<qint64>(0, intValue(*it));
}

namespace {
bool hasAddress(const PetAction& action) {
    return action.url && !action.url->trimmed().isEmpty();
}
} // namespace

QList<PetPreviewItem> previewActionItems(const UserPetDetail& detail) {
    const int level = levelForPoints(previewGrowthPoints(detail));
    const QStringList available = availableActions(detail.version, level);
    // The first playable action of each canonical key ("headpat" and "pet_head" are one key).
    QHash<QString, const PetAction*> playable;
    for (const PetAction& action : detail.actions) {
        if (!hasAddress(action)) continue;
        const QString key = canonicalRegenerationActionKey(action.key);
        // The stored pointers refer to elements of `detail.actions`, so the loop must iterate by
        // reference; a copied action would leave them dangling.
        if (!playable.contains(key)) playable.insert(key, &action);
    }
    const QList<HudActionSlot> slots = ActionAnimations::hudSlots(
        [&playable](const QString& key) { return playable.contains(canonicalRegenerationActionKey(key)); }, available);
    QList<PetPreviewItem> items;
    items.reserve(slots.size());
    for (const HudActionSlot& slot : slots) {
        // The dereference needs an entry for every slot key, as value() gives a null pointer for a
        // missing one; lookup and predicate must therefore canonicalize keys alike.
        items.append({slot, *playable.value(canonicalRegenerationActionKey(slot.key))});
    }
    return items;
}

namespace {
std::optional<QString> writtenDescription(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    return firstString(object, {"description", "intro", "bio"});
}

const QString kTreatItWell = QStringLiteral("，要好好对待它呀～");
} // namespace

QString previewDescription(const UserPetDetail& detail) {
    if (auto text = writtenDescription(detail.profile)) return *text;
    if (auto text = writtenDescription(detail.raw)) return *text;
    const QString personality = detail.personality.trimmed();
    if (!personality.isEmpty()) {
        static const QString kSentenceMarks = QStringLiteral("，。！？～~");
        const bool sentence = std::any_of(personality.begin(), personality.end(),
                                          [](QChar c) { return kSentenceMarks.contains(c); });
        // Counts code points, so an emoji stored as a surrogate pair is one character. "活泼" has
        // two and no sentence mark, so it is wrapped as "它性格活泼，要好好对待它呀～".
        if (personality.toUcs4().size() >= 20 || sentence) return personality;
        return QStringLiteral("它性格") + personality + kTreatItWell;
    }
    const QString breed = detail.breed.trimmed();
    if (!breed.isEmpty()) return QStringLiteral("一只可爱的") + breed + kTreatItWell;
    return detail.name + QStringLiteral("正在等你了解它") + kTreatItWell;
}

QString previewSlotIconName(const QString& slotKey) {
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> map;
        const auto add = [&map](std::initializer_list<const char*> keys, const char* icon) {
            for (const char* key : keys) map.insert(QString::fromLatin1(key), QString::fromLatin1(icon));
        };
        add({"pick_up", "pickup", "hold", "grab"}, "back_hand");
        add({"feed", "eat", "eat_icon"}, "restaurant");
        add({"greet", "wave", "welcome"}, "waving_hand");
        add({"walk", "run", "runaway", "parkour", "follow"}, "directions_walk");
        add({"click", "tap", "headpat"}, "touch_app");
        add({"sleep", "lie", "lie_down"}, "dark_mode");
        add({"idle", "wait"}, "pets");
        add({"play"}, "toys");
        add({"drink"}, "water_drop");
        add({"spin", "roll", "dance"}, "rotate_right");
        add({"shake", "beg"}, "clean_hands");
        add({"stretch"}, "self_improvement");
        add({"chase_butterfly"}, "emoji_nature");
        add({"peek"}, "visibility");
        add({"toilet"}, "delete");
        add({"giant"}, "fullscreen");
        return map;
    }();
    // Table keys are lower case with underscores, so "Pick-Up" becomes "pick_up" and finds
    // "back_hand".
    QString key = slotKey.toLower();
    key.replace(u'-', u'_');
    return icons.value(key, QStringLiteral("pets"));
}

std::optional<QString> initialPreviewActionKey(const UserPetDetail& detail, const std::optional<QString>& restoreKey) {
    const auto playableKey = [&detail](const QString& key) {
        const auto it = detail.actionsByKey.find(key);
        return it != detail.actionsByKey.end() && hasAddress(it->second);
    };
    if (restoreKey && playableKey(*restoreKey)) return restoreKey;
    if (playableKey(QStringLiteral("idle"))) return QStringLiteral("idle");
    for (const PetAction& action : detail.actions) {
        // Looked up again through `actionsByKey`, so a listed action without an addressed entry
        // there is passed over.
        if (playableKey(action.key)) return action.key;
    }
    return std::nullopt;
}

bool isAddressExpiring(qint64 expiresAt, qint64 nowMs) {
    // An expiry of 0 or less never counts as expiring; reaching the headroom exactly does.
    return expiresAt > 0 && nowMs + kAddressHeadroomMs >= expiresAt;
}

int previewStageHeight(QSize window) {
    // Width is tested first: 400×900 gives 310 despite its height, while 420×820 gives 238 and
    // 420×821 gives 345.
    if (window.width() < 420) return 310;
    return window.height() > 820 ? 345 : 238;
}

} // namespace tamora
