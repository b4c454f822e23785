/*
 * Judges a pet's clips by the path strings in its asset map alone, without looking at the disk.
 */
#include "features/pet/pet_asset_readiness.h"

#include <QHash>

namespace tamora::PetAssetReadiness {

QSet<QString> requiredKeys(const Pet& pet) {
    QSet<QString> keys;
    for (const auto& [key, path] : pet.generatedAssetPaths) keys.insert(key);
    return keys;
}

QSet<QString> missingKeys(const Pet& pet) {
    QSet<QString> missing;
    QHash<QString, QString> firstKeyOfPath;
    for (const auto& [key, rawPath] : pet.generatedAssetPaths) {
        const QString path = rawPath.trimmed();
        if (path.isEmpty() || path.startsWith(QStringLiteral("assets/"))) {
            missing.insert(key);
            continue;
        }
        // With three keys on one path, the second and third each find the first and insert it
        // again, which the set absorbs, so all three count as missing.
        if (auto it = firstKeyOfPath.constFind(path); it != firstKeyOfPath.constEnd()) {
            missing.insert(*it);
            missing.insert(key);
        } else {
            firstKeyOfPath.insert(path, key);
        }
    }
    return missing;
}

bool isReady(const Pet& pet) {
    return !pet.generatedAssetPaths.empty() && missingKeys(pet).isEmpty();
}

} // namespace tamora::PetAssetReadiness
