#pragma once

#include "base/json.h"
#include "data/models/action_regeneration.h"
#include "data/models/pet_enums.h"
#include "data/models/selected_pet_ref.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace tamora {

// One downloadable action clip of a user's pet.
struct PetAction {
    QString key;
    // Always Chinese (actionDisplayLabel).
    QString label;
    // Absent when the server gave none or it is not a valid address.
    std::optional<QString> url;
    std::optional<QString> fileName;
    std::optional<qint64> size;
    qint64 expiresAt = 0;

    // Throws FormatException("宠物动作缺少 key") without a key.
    static PetAction fromJson(const Json& map);
    bool operator==(const PetAction&) const = default;
};

// One of the user's pets as "pet/kh/pet/detail" returns it: what activation needs to build the
// desktop pet (profile, raw stats and leveling, action clips).
struct UserPetDetail {
    SelectedPetRef ref;
    QString name = QStringLiteral("未命名宠物");
    QString species = QStringLiteral("other");
    QString breed;
    QString age;
    QString personality;
    QString health;
    PetVersion version = PetVersion::standard;
    std::optional<QString> coverUrl;
    qint64 coverExpiresAt = 0;
    Json profile = Json::object();
    Json stats = Json::object();
    Json leveling = Json::object();
    QList<PetAction> actions;
    // Built from `actions`: a later action with the same key replaces the earlier one.
    std::map<QString, PetAction> actionsByKey;
    Json raw = Json::object();
    std::optional<ActionRegenerationSummary> regeneration;

    // "acquiredAt", else "completedAt", "claimedAt", "createdAt" of the raw entity; 0 when none.
    qint64 acquiredAt() const;

    UserPetDetail copyWith(const QString& newName) const {
        UserPetDetail copy = *this;
        copy.name = newName;
        return copy;
    }

    static UserPetDetail fromEnvelope(const Json& body, const SelectedPetRef& requested);
};

} // namespace tamora
