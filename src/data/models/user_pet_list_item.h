#pragma once

#include "base/json.h"
#include "data/models/generated_pet_summary.h"
#include "data/models/pet.h"
#include "data/models/pet_order.h"
#include "data/models/selected_pet_ref.h"

#include <QString>

#include <optional>

namespace tamora {

// One row of the user's pet library.
struct UserPetListItem {
    SelectedPetRef ref;
    // Display data only: acquired time 0, no clips.
    Pet pet;
    std::optional<PetVersion> version;
    // Generated pets only.
    std::optional<PetOrderStatus> orderStatus;
    qint64 acquiredAt = 0;
    std::optional<qint64> completedAt;
    std::optional<QString> coverUrl;
    qint64 coverExpiresAt = 0;
    bool isCurrent = false;
    // The row as received; empty for rows built from order summaries.
    Json raw = Json::object();

    // The reference's storage key: the row's stable key in lists.
    QString listKey() const { return ref.storageKey(); }
    // A generated pet whose order is paid, queued or generating.
    bool isGenerating() const;
    // False only for a generated pet whose order has not completed.
    bool canOpenDetail() const;

    // Throws FormatException when the pet id or the order / claim id is missing.
    static UserPetListItem fromJson(const Json& row);
    // A generated pet from the order list (used while the library call cannot be made).
    static UserPetListItem fromSummary(const GeneratedPetSummary& summary);
    bool operator==(const UserPetListItem&) const = default;
};

// True for a row that only mirrors a pet shared with the user ("share_claim" in any case, with
// "-" or "_"): such rows are not the user's pets.
bool isShareClaimRow(const Json& row);

} // namespace tamora
