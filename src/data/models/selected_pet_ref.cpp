/*
 * Converts a pet reference to and from JSON and derives its storage key. When reading, the source
 * type is settled first because it decides whether the claim id or the order id is required.
 * Writing emits whichever ids are set.
 */
#include "data/models/selected_pet_ref.h"

#include "base/errors.h"

#include <QtGlobal>

namespace tamora {

QString SelectedPetRef::storageKey() const {
    // With both ids present the order id wins. The assertion is active in debug builds; without
    // it, a reference with neither id yields a key ending in ":".
    const std::optional<QString>& id = orderId ? orderId : claimId;
    Q_ASSERT_X(id.has_value(), "SelectedPetRef::storageKey", "a reference needs an order or claim id");
    return petSourceTypeApiValue(sourceType) + u':' + id.value_or(QString());
}

Json SelectedPetRef::toJson() const {
    Json j = Json::object();
    j["sourceType"] = toStd(petSourceTypeApiValue(sourceType));
    j["petId"] = toStd(petId);
    if (orderId) j["orderId"] = toStd(*orderId);
    if (claimId) j["claimId"] = toStd(*claimId);
    return j;
}

namespace {
QString requiredText(const Json* value, const QString& name) {
    // Absent, null and whitespace-only values all become empty text and take the same error path.
    const QString text = (value && !value->is_null()) ? jsonToText(*value).trimmed() : QString();
    if (text.isEmpty()) {
        throw FormatException(QStringLiteral("宠物引用缺少 ") + name);
    }
    return text;
}

const Json* idOr(const Json& json, const char* primary) {
    const Json* v = member(json, primary);
    // The plain "id" stands in for an absent or null field. A blank primary field is returned as
    // it is, and requiredText then rejects it.
    return (v && !v->is_null()) ? v : member(json, "id");
}
} // namespace

SelectedPetRef SelectedPetRef::fromJson(const Json& json) {
    SelectedPetRef ref;
    const Json* source = member(json, "sourceType");
    ref.sourceType = petSourceTypeFromApi((source && !source->is_null()) ? std::optional(jsonToText(*source))
                                                                          : std::nullopt);
    ref.petId = requiredText(member(json, "petId"), QStringLiteral("petId"));
    if (ref.sourceType == PetSourceType::claimed) {
        ref.claimId = requiredText(idOr(json, "claimId"), QStringLiteral("claimId"));
    } else {
        ref.orderId = requiredText(idOr(json, "orderId"), QStringLiteral("orderId"));
    }
    return ref;
}

} // namespace tamora
