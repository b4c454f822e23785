#pragma once

#include "base/json.h"
#include "data/models/pet_enums.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tamora {

// Action key -> path of the pet's own clip for that action. Ordered by key so that
// comparisons and JSON output are stable.
using AssetPathMap = std::map<QString, QString>;

// The pet of the app. Immutable value: changes are new values made by copyWith.
class Pet final {
public:
    QString id = QStringLiteral("draft");
    QString name;
    PetCategory category = PetCategory::cat;
    QString age;
    QString personality;
    PetVersion version = PetVersion::standard;
    qint64 acquiredAt = 0;
    std::optional<QString> avatarPath;
    QStringList uploadedImagePaths;
    AssetPathMap generatedAssetPaths;

    // The default ("draft") pet: never created, the app's initial current pet.
    static Pet defaultPet() { return Pet{}; }

    struct Changes {
        std::optional<QString> name;
        std::optional<PetCategory> category;
        std::optional<QString> age;
        std::optional<QString> personality;
        std::optional<PetVersion> version;
        std::optional<qint64> acquiredAt;
        std::optional<QString> avatarPath;
        std::optional<QStringList> uploadedImagePaths;
        std::optional<AssetPathMap> generatedAssetPaths;
    };
    // Omitted fields keep their value; the id never changes.
    Pet copyWith(const Changes& changes) const;

    Json toJson() const;
    // Throws FormatException when a required field is missing or has the wrong type.
    static Pet fromJson(const Json& json);

    bool operator==(const Pet&) const = default;
};

} // namespace tamora
