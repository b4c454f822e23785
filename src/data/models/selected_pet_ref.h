#pragma once

#include "base/json.h"
#include "data/models/pet_enums.h"

#include <QString>

#include <optional>

namespace tamora {

// Which of the user's cloud pets is the active desktop pet.
class SelectedPetRef final {
public:
    PetSourceType sourceType = PetSourceType::generated;
    QString petId;
    std::optional<QString> orderId;
    std::optional<QString> claimId;

    // "<apiValue>:<orderId or claimId>"; the stable identity of a pet row.
    QString storageKey() const;

    Json toJson() const;
    // Throws FormatException("宠物引用缺少 <field>") when a required id is blank.
    static SelectedPetRef fromJson(const Json& json);

    bool operator==(const SelectedPetRef&) const = default;
};

} // namespace tamora
