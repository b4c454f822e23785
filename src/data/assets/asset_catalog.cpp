/*
 * Maps a pet and an action key to a clip path, choosing between the pet's own generated entries
 * and built-in paths. Built-in paths are only assembled as text, with no check that the file
 * exists.
 */
#include "data/assets/asset_catalog.h"

#include "data/assets/action_animations.h"

namespace tamora {

namespace AssetCatalog {

QString resolve(PetVersion version, const QString& actionKey) {
    // Unlock clips are shared between versions, so the version plays no part in their path.
    if (ActionAnimations::isUnlockKey(actionKey)) {
        return QStringLiteral("assets/pets/unlock/") + actionKey + QStringLiteral(".gif");
    }
    return QStringLiteral("assets/pets/") + petVersionName(version) + u'/' + actionKey + QStringLiteral(".gif");
}

QString resolveForPet(const Pet& pet) {
    auto it = pet.generatedAssetPaths.find(QStringLiteral("idle"));
    if (it != pet.generatedAssetPaths.end()) {
        return it->second;
    }
    return resolve(pet.version, QStringLiteral("idle"));
}

bool hasGeneratedAsset(const Pet& pet, const QString& actionKey) {
    auto it = pet.generatedAssetPaths.find(actionKey);
    return it != pet.generatedAssetPaths.end() && !it->second.trimmed().isEmpty();
}

} // namespace AssetCatalog

std::optional<QString> currentAssetPathFor(const Pet& pet, const QString& actionKey) {
    auto it = pet.generatedAssetPaths.find(actionKey);
    if (it != pet.generatedAssetPaths.end()) {
        const QString p = it->second.trimmed();
        // Slashes are unified on a copy: "assets\pets\a.gif" is recognised as built-in too, while
        // an accepted path is returned with its own separators, trimmed.
        if (!p.isEmpty() && !QString(p).replace(u'\\', u'/').startsWith(QLatin1String("assets/"))) {
            return p;
        }
    }
    if (pet.id == u"draft") {
        return AssetCatalog::resolve(pet.version, actionKey);
    }
    return std::nullopt;
}

namespace BuiltInImages {
QString versionIcon(PetVersion version) {
    return QStringLiteral("assets/images/version_icons/") + petVersionName(version) + QStringLiteral(".png");
}
} // namespace BuiltInImages

} // namespace tamora
