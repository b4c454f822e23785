/*
 * Turns the cloud's claim answers into quotas, claimed-pet records and claim results, accepting
 * several field layouts. ClaimStatus::fromEnvelope() reads a quota for cat and for dog, then
 * gathers the records by plaza id and skips those without ids. ClaimResult::fromEnvelope() reads a
 * single claim and throws if its ids are missing. afterClaim() brings the two together by counting
 * a result into a copy of a status. Records and results both convert to the SelectedPetRef that a
 * release to the desktop takes.
 */
#include "features/plaza/plaza_claim_models.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

#include <algorithm>
#include <string>

namespace tamora {

namespace {
// Upper bound for a remaining count sent by the server, 1073741824.
constexpr qint64 maxRemaining = qint64(1) << 30;

SelectedPetRef claimedReference(const QString& petId, const QString& claimId) {
    SelectedPetRef ref;
    ref.sourceType = PetSourceType::claimed;
    ref.petId = petId;
    ref.claimId = claimId;
    return ref;
}

// A present value: the member exists and is not null.
const Json* present(const Json* object, const std::string& key) {
    if (!object) return nullptr;
    const Json* v = member(*object, key.c_str());
    return (v && !v->is_null()) ? v : nullptr;
}

// A member of another type reads as absent, so a bare number such as "cat": 3 is not mistaken for
// an object with fields.
const Json* objectMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return (v && v->is_object()) ? v : nullptr;
}

// Loose yes: the boolean true, a non-zero number, or "true" / "1" / "yes".
bool truthy(const Json* value) {
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        const QString text = toQString(value->get<std::string>()).trimmed().toLower();
        return text == u"true" || text == u"1" || text == u"yes";
    }
    return false;
}

ClaimQuota readQuota(const Json& payload, const Json* source, ClaimCategory category) {
    const std::string k = toStd(claimCategoryWireKey(category));
    const Json* limits = objectMember(payload, "limits");
    const Json* usedObject = objectMember(payload, "used");
    const Json* remainingObject = objectMember(payload, "remaining");

    // The category's own object, looked for in the grouped quotas first and then directly in the
    // payload. It may stay null; present() accepts that and finds nothing.
    const Json* entry = nullptr;
    if (source) {
        if (const Json* v = member(*source, k.c_str()); v && v->is_object()) entry = v;
    }
    if (!entry) {
        if (const Json* v = member(payload, k.c_str()); v && v->is_object()) entry = v;
    }
    const bool hasAvailable = entry && member(*entry, "available");
    const bool available = entry && truthy(member(*entry, "available"));
    const bool claimedFlag = entry && truthy(member(*entry, "claimed"));

    ClaimQuota quota{category, 0, 0, 0};

    // The most specific place wins, and the plain "limit" shared by both categories comes last.
    // With {"catLimit": 5, "limit": 3} and nothing else, cat gets 5 and dog gets 3.
    const Json* limit = present(entry, "limit");
    if (!limit) limit = present(source, k);
    if (!limit) limit = present(limits, k);
    if (!limit) limit = present(&payload, k + "Limit");
    if (!limit) limit = present(&payload, "limit");
    if (limit) {
        quota.limit = intValue(limit);
    } else if (hasAvailable) {
        // An entry may give only flags instead of counts. A payload of {"cat": {"available": true,
        // "claimed": false}} reads as limit 1, used 0, remaining 1; with the two flags swapped it
        // reads as limit 1, used 1, remaining 0.
        quota.limit = (available || claimedFlag) ? 1 : 0;
    }

    const Json* used = present(entry, "used");
    if (!used) {
        const Json* claimed = present(entry, "claimed");
        // "claimed" can be a count or a flag. A count such as 2 is taken as used; a boolean is
        // left to claimedFlag below.
        if (claimed && !claimed->is_boolean()) used = claimed;
    }
    if (!used) used = present(usedObject, k);
    if (!used) used = present(&payload, k + "Used");
    if (!used) used = present(&payload, k + "Claimed");
    if (used) {
        quota.used = intValue(used);
    } else if (hasAvailable) {
        quota.used = claimedFlag ? 1 : 0;
    }

    // A negative limit is nonsense from the server: read it as no quota for this category
    // rather than letting it spoil the other category and the claimed pets.
    if (quota.limit < 0) return ClaimQuota{category, 0, 0, 0};

    const Json* remaining = present(entry, "remaining");
    if (!remaining) remaining = present(remainingObject, k);
    if (!remaining) remaining = present(&payload, k + "Remaining");
    if (remaining) {
        // A count stated by the server wins over limit minus used and is not capped by the limit.
        // A negative one becomes 0.
        quota.remaining = std::clamp<qint64>(intValue(remaining), 0, maxRemaining);
    } else if (hasAvailable) {
        quota.remaining = available ? 1 : 0;
    } else {
        // The clamp needs an upper bound of at least 0, which the negative-limit return above
        // ensures. Limit 3 with used 5 gives 0, and limit 3 with used -2 gives 3 rather than 5.
        quota.remaining = std::clamp<qint64>(quota.limit - quota.used, 0, quota.limit);
    }
    return quota;
}

void addRecord(std::map<QString, ClaimedPetRecord>& records, const Json& value) {
    try {
        ClaimedPetRecord record = ClaimedPetRecord::fromJson(value);
        // Keyed by plaza id, so a later record for the same item replaces the earlier one.
        records[record.plazaId] = record;
    } catch (const FormatException&) {
        // A record without its ids cannot be released; the others still can.
    }
}
} // namespace

QString claimCategoryWireKey(ClaimCategory category) {
    switch (category) {
    case ClaimCategory::cat: return QStringLiteral("cat");
    case ClaimCategory::dog: return QStringLiteral("dog");
    case ClaimCategory::unsupported: break;
    }
    return QString();
}

// Case and surrounding spaces don't matter: " Cat " reads as cat. Missing or other text means
// unsupported, never an error.
ClaimCategory claimCategoryFromText(const std::optional<QString>& text) {
    if (!text) return ClaimCategory::unsupported;
    const QString t = text->trimmed().toLower();
    if (t == u"cat") return ClaimCategory::cat;
    if (t == u"dog") return ClaimCategory::dog;
    return ClaimCategory::unsupported;
}

SelectedPetRef ClaimedPetRecord::reference() const {
    return claimedReference(petId, claimId);
}

ClaimedPetRecord ClaimedPetRecord::fromJson(const Json& map) {
    const auto plazaId = firstString(map, {"plazaItemId", "plazaId", "sourceId", "plaza_item_id"});
    const auto claimId = firstString(map, {"claimId", "id", "_id"});
    auto petId = firstString(map, {"petId"});
    if (!petId) {
        if (const Json* pet = objectMember(map, "pet")) petId = firstString(*pet, {"petId", "id", "_id"});
    }
    // All three ids are required: plazaId is the key for looking the record up, and the other two
    // make up the reference used for the release.
    if (!plazaId || !claimId || !petId) throwFormatError(QStringLiteral("领取记录缺少 plazaId、claimId 或 petId"));
    return ClaimedPetRecord{*plazaId, *claimId, *petId};
}

ClaimQuota ClaimStatus::quotaFor(ClaimCategory category) const {
    auto it = quotas.find(category);
    // A category without an entry reads as zero quota, so callers need no separate check.
    return it == quotas.end() ? ClaimQuota{category, 0, 0, 0} : it->second;
}

std::optional<ClaimedPetRecord> ClaimStatus::claimedRecord(const QString& plazaId) const {
    auto it = claimed.find(plazaId);
    if (it == claimed.end()) return std::nullopt;
    return it->second;
}

ClaimStatus ClaimStatus::fromEnvelope(const Json& body) {
    const Json& payload = payloadOf(body);
    ClaimStatus status;
    status.raw = payload;
    const Json* source = firstObject(payload, {"quotas", "quota", "quotaByCategory", "categories"});
    for (ClaimCategory category : {ClaimCategory::cat, ClaimCategory::dog}) {
        status.quotas[category] = readQuota(payload, source, category);
    }

    const Json* records = nullptr;
    for (const char* key : {"claimed", "claims", "claimedPets"}) {
        const Json* v = member(payload, key);
        // The first key holding a list or an object is used alone, even if it is empty; the others
        // are not merged in. A scalar under one of these keys is passed over.
        if (v && (v->is_array() || v->is_object())) {
            records = v;
            break;
        }
    }
    if (records && records->is_array()) {
        for (const Json& value : *records) {
            if (value.is_object()) addRecord(status.claimed, value);
        }
    } else if (records) {
        for (const auto& [name, value] : records->items()) {
            if (!value.is_object()) continue;
            Json copy = value;
            // In the object form the member name stands in for a missing plaza id: {"p1":
            // {"claimId": "c1", "petId": "t1"}} gives a record for p1.
            if (!present(&copy, "plazaId")) copy["plazaId"] = name;
            addRecord(status.claimed, copy);
        }
    }
    // A claim can also sit inside the category's own object. These are added last, so they replace
    // a listed record for the same item.
    for (ClaimCategory category : {ClaimCategory::cat, ClaimCategory::dog}) {
        const std::string k = toStd(claimCategoryWireKey(category));
        const Json* entry = objectMember(payload, k.c_str());
        const Json* claim = entry ? objectMember(*entry, "claim") : nullptr;
        if (!claim) continue;
        Json copy = *claim;
        if (!present(&copy, "category")) copy["category"] = k;
        addRecord(status.claimed, copy);
    }
    return status;
}

ClaimStatus ClaimStatus::afterClaim(const ClaimResult& result) const {
    ClaimStatus next = *this;
    if (result.category != ClaimCategory::unsupported) {
        ClaimQuota quota = quotaFor(result.category);
        // An idempotent result repeats a claim already counted, so the numbers stay. Otherwise
        // used 1, remaining 2 becomes used 2, remaining 1, and remaining stops at 0.
        if (!result.idempotent) {
            quota.used += 1;
            quota.remaining = std::max<qint64>(0, quota.remaining - 1);
        }
        next.quotas[result.category] = quota;
    }
    // Recorded even for an unsupported category, so the pet counts as owned and can be released.
    next.claimed[result.plazaId] = ClaimedPetRecord{result.plazaId, result.claimId, result.petId};
    return next;
}

SelectedPetRef ClaimResult::reference() const {
    return claimedReference(petId, claimId);
}

ClaimResult ClaimResult::fromEnvelope(const Json& body, ClaimCategory requestedCategory, const QString& requestedId) {
    const Json& payload = payloadOf(body);
    const Json* claimObject = objectMember(payload, "claim");
    // The claim's fields may be wrapped in "claim" or lie directly in the payload.
    const Json& claim = claimObject ? *claimObject : payload;

    const auto claimId = firstString(claim, {"claimId", "id", "_id"});
    auto petId = firstString(claim, {"petId"});
    if (!petId) {
        if (const Json* pet = objectMember(claim, "pet")) petId = firstString(*pet, {"petId", "id", "_id"});
    }
    if (!claimId || !petId) throwFormatError(QStringLiteral("领取结果缺少 claimId 或 petId"));

    ClaimResult result;
    result.claimId = *claimId;
    result.petId = *petId;
    const Json* idempotent = present(&claim, "idempotent");
    if (!idempotent) idempotent = present(&body, "idempotent");
    result.idempotent = isTrueValue(idempotent);
    // An answer without a plaza id is taken to be about the requested item. Only one that names a
    // different id fails the check in PlazaClaimController::claim().
    result.plazaId = firstString(claim, {"plazaItemId", "plazaId", "sourceId", "plaza_item_id"}).value_or(requestedId);
    auto category = firstString(claim, {"category", "species"});
    // The requested category fills in only when the answer gives none. A given but unknown one,
    // such as "bird", becomes unsupported, and afterClaim() then leaves the quotas alone.
    if (!category) category = claimCategoryWireKey(requestedCategory);
    result.category = claimCategoryFromText(category);
    return result;
}

} // namespace tamora
