#pragma once

#include "base/json.h"
#include "data/models/pet_enums.h"
#include "data/models/selected_pet_ref.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamora {

// One downloadable action clip of a user's pet.
struct PetAction {
    QString key;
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
    QString age;
    QString personality;
    PetVersion version = PetVersion::standard;
    Json stats = Json::object();
    Json leveling = Json::object();
    QList<PetAction> actions;
    Json raw = Json::object();

    // "acquiredAt", else "completedAt", "claimedAt", "createdAt" of the raw entity; 0 when none.
    qint64 acquiredAt() const;

    static UserPetDetail fromEnvelope(const Json& body, const SelectedPetRef& requested);
};

} // namespace tamora
