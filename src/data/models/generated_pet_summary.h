#pragma once

#include "base/json.h"
#include "data/models/pet.h"
#include "data/models/pet_order.h"

#include <optional>

namespace tamora {

// One generated pet in the user's list.
struct GeneratedPetSummary {
    QString orderId;
    QString petId;
    PetVersion version = PetVersion::standard;
    qint64 completedAt = 0;
    qint64 acquiredAt = 0;
    PetOrderStatus status = PetOrderStatus::completed;
    Pet pet;
    std::optional<QString> previewUrl;
    qint64 previewExpiresAt = 0;
    bool isCurrent = false;

    // Throws FormatException("宠物列表记录缺少 orderId 或 petId") when either id is missing.
    static GeneratedPetSummary fromJson(const Json& row);
    bool operator==(const GeneratedPetSummary&) const = default;
};

} // namespace tamora
