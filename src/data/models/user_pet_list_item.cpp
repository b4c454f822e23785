/*
 * Builds library rows from two sources, the server's list rows and order summaries, into one item
 * type. fromJson determines the source type first, since that decides which id is mandatory and
 * whether an order status exists at all. Fields are then taken from the row and its nested "pet"
 * object, with the preferred one varying by field. The state queries work purely on the source
 * type and order status set there.
 */
#include "data/models/user_pet_list_item.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

namespace tamora {

namespace {
// Shared by fromJson and isShareClaimRow, so both judge a row by the same fields.
std::optional<QString> sourceText(const Json& row) {
    return firstString(row, {"sourceType", "source"});
}
} // namespace

bool UserPetListItem::isGenerating() const {
    if (ref.sourceType != PetSourceType::generated || !orderStatus) return false;
    return *orderStatus == PetOrderStatus::paid || *orderStatus == PetOrderStatus::generationQueued ||
           *orderStatus == PetOrderStatus::generating;
}

bool UserPetListItem::canOpenDetail() const {
    // An empty status compares unequal to completed, so a generated pet without one cannot be
    // opened.
    return ref.sourceType == PetSourceType::claimed || orderStatus == PetOrderStatus::completed;
}

bool isShareClaimRow(const Json& row) {
    const auto source = sourceText(row);
    return source && source->trimmed().toLower().replace(u'-', u'_') == u"share_claim";
}

UserPetListItem UserPetListItem::fromJson(const Json& row) {
    static const Json empty = Json::object();
    // `profile` refers into this optional, which therefore has to live until the end of the
    // function.
    const std::optional<Json> profileMap = mapValue(member(row, "pet"));
    const Json& profile = profileMap ? *profileMap : empty;

    UserPetListItem item;
    item.ref.sourceType = petSourceTypeFromApi(sourceText(row));
    auto petId = firstString(row, {"petId"});
    // "id" is accepted inside the pet object but not in the row, where it serves as the claim or
    // order id below.
    if (!petId) petId = firstString(profile, {"id", "_id", "petId"});
    if (!petId) throwFormatError(QStringLiteral("宠物列表记录缺少 petId"));
    item.ref.petId = *petId;

    auto versionText = firstString(row, {"version"});
    if (!versionText) versionText = firstString(profile, {"version"});
    // Without any version text the item's version stays empty, while the display pet further down
    // falls back to standard.
    if (versionText) item.version = petVersionFromName(*versionText);

    if (item.ref.sourceType == PetSourceType::claimed) {
        item.ref.claimId = firstString(row, {"claimId", "id", "_id"});
        if (!item.ref.claimId) throwFormatError(QStringLiteral("宠物列表记录缺少 claimId"));
    } else {
        item.ref.orderId = firstString(row, {"orderId", "id", "_id"});
        if (!item.ref.orderId) throwFormatError(QStringLiteral("宠物列表记录缺少 orderId"));
        // A row without a status counts as completed and can be opened. Passing the absent text
        // straight on would give `unknown` and block it.
        item.orderStatus = petOrderStatusFromText(firstString(row, {"status"}).value_or(QStringLiteral("COMPLETED")));
    }

    // Keeps "no completion time" as an empty value instead of 0.
    if (const Json* completed = member(row, "completedAt"); completed && !completed->is_null()) {
        item.completedAt = intValue(completed);
    }
    item.acquiredAt = firstIntValue(row, {"acquiredAt", "completedAt", "claimedAt", "createdAt"});
    item.coverUrl = firstString(row, {"coverUrl", "previewUrl", "thumbnailUrl"});
    if (!item.coverUrl) item.coverUrl = firstString(profile, {"coverUrl", "previewUrl", "avatarUrl"});
    item.coverExpiresAt = firstIntValue(row, {"coverExpiresAt", "previewExpiresAt", "expiresAt"});
    const Json* current = member(row, "isCurrent");
    // An explicit false in "isCurrent" is final; "current" is consulted when the first field is
    // absent or null.
    item.isCurrent = isTrueValue(current && !current->is_null() ? current : member(row, "current"));

    Pet& pet = item.pet;
    pet.id = item.ref.petId;
    // Name and category prefer the pet object over the row, the opposite of the id, version and
    // cover lookups above.
    auto name = firstString(profile, {"name", "petName"});
    if (!name) name = firstString(row, {"name", "petName"});
    pet.name = name.value_or(QStringLiteral("未命名宠物"));
    auto category = firstString(profile, {"category", "species"});
    if (!category) category = firstString(row, {"category", "species"});
    pet.category = petCategoryFromName(category.value_or(QStringLiteral("other")));
    pet.age = firstString(profile, {"age"}).value_or(QString());
    pet.personality = firstString(profile, {"personality"}).value_or(QString());
    pet.version = item.version.value_or(PetVersion::standard);
    pet.acquiredAt = 0;
    item.raw = row;
    return item;
}

UserPetListItem UserPetListItem::fromSummary(const GeneratedPetSummary& summary) {
    UserPetListItem item;
    item.ref.sourceType = PetSourceType::generated;
    item.ref.petId = summary.petId;
    item.ref.orderId = summary.orderId;
    item.pet = summary.pet;
    item.version = summary.version;
    item.orderStatus = summary.status;
    item.acquiredAt = summary.acquiredAt;
    // The summary uses 0 for a missing time; here that becomes an empty value.
    if (summary.completedAt != 0) item.completedAt = summary.completedAt;
    item.coverUrl = summary.previewUrl;
    item.coverExpiresAt = summary.previewExpiresAt;
    item.isCurrent = summary.isCurrent;
    item.raw = Json::object();
    return item;
}

} // namespace tamora
