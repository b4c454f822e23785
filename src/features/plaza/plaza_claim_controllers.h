#pragma once

#include "base/joined_run.h"
#include "base/notifier.h"
#include "features/pet/pet_activation.h"
#include "features/plaza/pet_plaza_api.h"
#include "features/plaza/plaza_claim_models.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace tamora {

class AppScope;

struct ClaimStatusState {
    std::optional<ClaimStatus> status;
    bool loading = false;
    std::optional<QString> error;
    bool operator==(const ClaimStatusState&) const = default;
};

// The message shown for a failed claim-status load.
QString claimStatusErrorMessage(std::exception_ptr failure);

// Holds the signed-in user's quotas and claimed pets. Refreshes that overlap share one load; a
// load overtaken by a newer one, or finishing after dispose(), is dropped. A failed load keeps
// the status already shown.
class ClaimStatusController final : public StateNotifier<ClaimStatusState> {
    Q_OBJECT
public:
    explicit ClaimStatusController(PetPlazaApi api, QObject* parent = nullptr);
    ~ClaimStatusController() override;

    // Completes when the load ends (its failure is in the state's error). Never throws.
    QCoro::Task<> refresh();
    // Counts a claim locally (quota and claimed pet) until the next load confirms it.
    void apply(const ClaimResult& result);
    // The session ended: nothing is published any more.
    void dispose() { m_disposed = true; }

private:
    QCoro::Task<> runLoad();

    PetPlazaApi m_api;
    int m_generation = 0;
    bool m_disposed = false;
    JoinedRun m_refresh;
};

// Plaza items with work in flight: a claim call, or the claimed pet being put on the desktop.
struct PlazaClaimState {
    QSet<QString> claiming;
    QSet<QString> releasing;
    bool operator==(const PlazaClaimState&) const = default;
};

// One claim per plaza item at a time, and one release of its claimed pet to the desktop at a
// time: a second call for the same item while the first runs joins the first. The item counts
// as busy until its release ends, so a claimed pet is never activated twice over itself.
class PlazaClaimController final : public StateNotifier<PlazaClaimState> {
    Q_OBJECT
public:
    PlazaClaimController(AppScope& scope, PetPlazaApi api, QObject* parent = nullptr);
    ~PlazaClaimController() override;

    // Claims the item and counts it in the claim status. An answer for another item is not
    // trusted: FormatException, and the status is reloaded.
    QCoro::Task<ClaimResult> claim(QString plazaId, ClaimCategory category);
    // Puts the claimed pet of the item on the desktop through the app's activation coordinator.
    QCoro::Task<PetActivationSnapshot> release(QString plazaId, SelectedPetRef ref);

    bool isClaiming(const QString& plazaId) const { return state().claiming.contains(plazaId); }
    bool isReleasing(const QString& plazaId) const { return state().releasing.contains(plazaId); }
    void dispose() { m_disposed = true; }

private:
    template <typename T>
    struct Run;
    void publish(const QString& plazaId, bool claiming, bool releasing);

    AppScope& m_scope;
    PetPlazaApi m_api;
    bool m_disposed = false;
    std::map<QString, std::shared_ptr<Run<ClaimResult>>> m_claims;
    std::map<QString, std::shared_ptr<Run<PetActivationSnapshot>>> m_releases;
};

// The controllers of `scope`, made on first use over the process-wide cloud client; a sign-in or
// sign-out replaces them with fresh ones.
ClaimStatusController& claimStatusControllerProvider(AppScope& scope);
PlazaClaimController& plazaClaimControllerProvider(AppScope& scope);

// Lets the app's foreground refresh (and anyone calling refreshClaimStatus) reload the status.
void installClaimStatusRefreshHandler();

} // namespace tamora
