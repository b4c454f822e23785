#pragma once

#include "data/assets/action_animations.h"
#include "data/models/user_pet_detail.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace tamora {

// The rules behind a pet's preview page (own pets and plaza pets alike), kept free of widgets so
// they can be checked without a screen.

// One cell of the preview grid: an action slot of the interaction panel and the pet's clip for it.
struct PetPreviewItem {
    HudActionSlot slot;
    PetAction action;
    bool operator==(const PetPreviewItem&) const = default;
};

// Growth points of a detail's leveling ("growthPoints"): a number truncated, text parsed as an
// integer, anything else 0; never negative.
qint64 previewGrowthPoints(const UserPetDetail& detail);

// The actions the pet would offer on the desktop at its level, each paired with the pet's clip:
// a slot is listed only when some action of the detail with the same canonical key
// (canonicalRegenerationActionKey) has an address, and it gets the first such action (so a
// playable clip never sits in a dimmed cell).
QList<PetPreviewItem> previewActionItems(const UserPetDetail& detail);

// The line under the name: a written description, else the personality, else the breed, else a
// line made from the name.
QString previewDescription(const UserPetDetail& detail);

// The icon (a file name of assets/icons) of a grid cell for a slot key.
QString previewSlotIconName(const QString& slotKey);

// The action to show first: `restoreKey` when the detail has it with an address, else "idle",
// else the first action with an address; none when no action has one.
std::optional<QString> initialPreviewActionKey(const UserPetDetail& detail, const std::optional<QString>& restoreKey);

// A signed address is treated as expiring 30 s before its stated end, so that a clip or cover is
// never requested with an address that dies while it loads. 0 means no stated end.
inline constexpr qint64 kAddressHeadroomMs = 30'000;
bool isAddressExpiring(qint64 expiresAt, qint64 nowMs);

// Height of the preview stage for a window of `window` logical pixels.
int previewStageHeight(QSize window);

} // namespace tamora
