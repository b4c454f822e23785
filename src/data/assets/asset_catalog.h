#pragma once

#include "data/models/pet.h"

#include <QString>

namespace tamora {

namespace AssetCatalog {
// Built-in clip of an action for a version, e.g. "assets/pets/standard/idle.gif" or
// "assets/pets/unlock/giant.gif". The key is inserted unchanged.
QString resolve(PetVersion version, const QString& actionKey);
// The pet's idle clip: its own "idle" entry when it has one (even blank), else the built-in one.
QString resolveForPet(const Pet& pet);
// Whether the pet has a non-blank clip of its own for the action.
bool hasGeneratedAsset(const Pet& pet, const QString& actionKey);
} // namespace AssetCatalog

// Clip path of `actionKey` for `pet`: the pet's own file when it has one that is not a built-in
// path, else the built-in clip for the default pet, else nothing (a stored pet never falls back).
std::optional<QString> currentAssetPathFor(const Pet& pet, const QString& actionKey);

// Fixed paths of the built-in pictures.
namespace BuiltInImages {
inline constexpr const char* intimacyIcon = "assets/images/status_icons/intimacy_v2.png";
inline constexpr const char* satietyIcon = "assets/images/status_icons/satiety_v2.png";
inline constexpr const char* healthIcon = "assets/images/status_icons/health_v2.png";
inline constexpr const char* playIcon = "assets/images/status_icons/play_v2.png";
inline constexpr const char* headpatIcon = "assets/images/status_icons/headpat_v2.png";
inline constexpr const char* drinkIcon = "assets/images/status_icons/drink_v2.png";
QString versionIcon(PetVersion version);
} // namespace BuiltInImages

} // namespace tamora
