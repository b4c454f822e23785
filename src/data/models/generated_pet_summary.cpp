/*
 * Turns one row of the pet list into a summary and a Pet built from the same data. Values on the
 * row come first; the pet id and the preview fall back to the nested "pet" object. Both ids are
 * checked before the remaining fields are read, and those have defaults.
 */
#include "data/models/generated_pet_summary.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

namespace tamora {

GeneratedPetSummary GeneratedPetSummary::fromJson(const Json& row) {
    static const Json empty = Json::object();
    // Without a "pet" object the static empty one stands in, so the lookups below need no null
    // check and the reference stays valid.
    const Json* petObject = firstObject(row, {"pet"});
    const Json& petJson = petObject ? *petObject : empty;

    GeneratedPetSummary s;
    const auto orderId = firstText(row, {"orderId", "order_id", "id"});
    auto petId = firstText(row, {"petId", "pet_id"});
    // The row's own "id" counts as an order id, never as the pet id.
    if (!petId) petId = firstText(petJson, {"id", "_id", "petId"});
    if (!orderId || !petId) throwFormatError(QStringLiteral("宠物列表记录缺少 orderId 或 petId"));
    s.orderId = *orderId;
    s.petId = *petId;
    s.version = petVersionFromName(firstText(row, {"version"}).value_or(QString()));
    s.completedAt = firstIntValue(row, {"completedAt"});
    s.acquiredAt = firstIntValue(row, {"acquiredAt", "completedAt", "createdAt"});
    s.status = petOrderStatusFromText(firstText(row, {"status"}).value_or(QStringLiteral("COMPLETED")));
    s.previewUrl = firstText(row, {"previewUrl", "thumbnailUrl", "avatarUrl"});
    if (!s.previewUrl) s.previewUrl = firstText(petJson, {"previewUrl", "thumbnailUrl", "avatarUrl", "avatarPath"});
    s.previewExpiresAt = firstIntValue(row, {"previewExpiresAt", "thumbnailExpiresAt"});
    // One boolean true among the three is enough, and a false one does not cancel it. The number 1
    // and the text "true" are ignored.
    for (const char* key : {"isCurrent", "current", "enabled"}) {
        if (const Json* v = member(row, key); v && v->is_boolean() && v->get<bool>()) s.isCurrent = true;
    }

    Pet pet;
    pet.id = s.petId;
    pet.name = firstText(petJson, {"name"}).value_or(QStringLiteral("未命名宠物"));
    // A missing category reads as cat, but an unknown one such as "bird" becomes other.
    pet.category = petCategoryFromName(firstText(petJson, {"category", "species"}).value_or(QStringLiteral("cat")));
    pet.age = firstText(petJson, {"age"}).value_or(QString());
    pet.personality = firstText(petJson, {"personality"}).value_or(QString());
    pet.version = s.version;
    pet.acquiredAt = 0;
    pet.avatarPath = firstText(petJson, {"avatarUrl", "avatarPath"});
    s.pet = pet;
    return s;
}

} // namespace tamora
