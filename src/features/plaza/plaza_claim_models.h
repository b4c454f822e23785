#pragma once

#include "base/json.h"
#include "data/models/selected_pet_ref.h"

#include <QString>

#include <map>
#include <optional>

namespace tamora {

// The pet categories that can be claimed for free; everything else is `unsupported`.
enum class ClaimCategory { cat, dog, unsupported };

// "cat", "dog"; empty for `unsupported`.
QString claimCategoryWireKey(ClaimCategory category);
// Trimmed and lower-cased: "cat" and "dog"; anything else (absent included) is `unsupported`.
ClaimCategory claimCategoryFromText(const std::optional<QString>& text);

// Free claims of one category. A category without a quota counts as all zero.
struct ClaimQuota {
    ClaimCategory category = ClaimCategory::unsupported;
    qint64 limit = 0;
    qint64 used = 0;
    qint64 remaining = 0;
    bool operator==(const ClaimQuota&) const = default;
};

// One plaza pet the user has claimed.
struct ClaimedPetRecord {
    QString plazaId;
    QString claimId;
    QString petId;

    // The user's own copy of the pet: source claimed, this pet id and claim id.
    SelectedPetRef reference() const;
    // Throws FormatException("领取记录缺少 plazaId、claimId 或 petId") when an id is missing.
    static ClaimedPetRecord fromJson(const Json& map);
    bool operator==(const ClaimedPetRecord&) const = default;
};

struct ClaimResult;

// The user's quotas (cat and dog) and claimed pets by plaza id.
struct ClaimStatus {
    std::map<ClaimCategory, ClaimQuota> quotas;
    std::map<QString, ClaimedPetRecord> claimed;
    Json raw = Json::object();

    ClaimQuota quotaFor(ClaimCategory category) const;
    std::optional<ClaimedPetRecord> claimedRecord(const QString& plazaId) const;

    // Reads a "pet/kh/plaza/claimStatus" answer. Quotas come from whichever of the server's
    // shapes is present; a category the answer says nothing usable about has no quota.
    static ClaimStatus fromEnvelope(const Json& body);
    // The status after `result`: a new claim spends one of its category, a repeated one nothing;
    // the claimed pet is recorded either way.
    ClaimStatus afterClaim(const ClaimResult& result) const;
    bool operator==(const ClaimStatus&) const = default;
};

// The answer to a claim.
struct ClaimResult {
    QString plazaId;
    QString claimId;
    QString petId;
    ClaimCategory category = ClaimCategory::unsupported;
    // The server had already granted this claim: no quota was spent.
    bool idempotent = false;

    SelectedPetRef reference() const;
    // Throws FormatException("领取结果缺少 claimId 或 petId"). The plaza id and category fall back
    // to what was asked for when the answer has none.
    static ClaimResult fromEnvelope(const Json& body, ClaimCategory requestedCategory, const QString& requestedId);
    bool operator==(const ClaimResult&) const = default;
};

} // namespace tamora
