#pragma once

#include "base/notifier.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "features/plaza/plaza_claim_models.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

class AppScope;

enum class ClaimAreaAction { none, claim, retryStatus, releaseOwned };

// What the claim area under a plaza pet is made of.
struct ClaimAreaInputs {
    ClaimCategory category = ClaimCategory::unsupported;
    ClaimStatusState status;
    bool claiming = false;
    bool activatingOwned = false;
    bool claimUnsupported = false;
    bool owned = false;
};

// The claim button's label, what pressing it does and whether it spins, and whether the link to
// the claimed pets shows.
struct ClaimAreaView {
    QString label;
    ClaimAreaAction action = ClaimAreaAction::none;
    bool busy = false;
    bool showClaimedPetsEntry = false;
    bool operator==(const ClaimAreaView&) const = default;
};

ClaimAreaView claimAreaView(const ClaimAreaInputs& inputs);

// "该内容已下架或不存在" for the codes of a taken-down plaza item.
bool isTakenDownPlazaError(const std::exception_ptr& failure);

struct PlazaClaimFlowState {
    std::optional<QString> actionError;
    // The server refused this pet for free claiming.
    bool claimUnsupported = false;
    // An already claimed pet is being looked up or put on the desktop.
    bool activatingOwned = false;
    bool operator==(const PlazaClaimFlowState&) const = default;
};

// Claiming one plaza pet and putting it on the desktop, as the detail page's claim area does it.
// Works through the scope's claim controllers (fresh ones after every sign-in) and emits
// changed() whenever anything the claim area shows may have changed.
class PlazaClaimFlow final : public StateNotifier<PlazaClaimFlowState> {
    Q_OBJECT
public:
    PlazaClaimFlow(AppScope& scope, QString plazaId, QObject* parent = nullptr);

    const QString& plazaId() const { return m_plazaId; }
    // The pet's species as the loaded detail gives it; decides the quota it draws on.
    void setSpecies(const QString& species);
    ClaimCategory category() const { return m_category; }

    ClaimAreaInputs inputs() const;
    ClaimAreaView view() const { return claimAreaView(inputs()); }
    // A claim or a release of this item is running: the page keeps its back button disabled.
    bool busy() const;

    // The claim button: claims the pet and puts it on the desktop. Never throws.
    QCoro::Task<> claim();
    // "放出桌面" for a pet claimed before. Never throws.
    QCoro::Task<> activateOwned();
    // Runs the claim area's current action.
    void press();
    void retryStatus();

    // The item was taken down: it leaves the plaza list and the app goes back to the plaza with
    // a notice.
    void leaveTakenDown();

private:
    void watchControllers();
    void setError(std::optional<QString> error);
    void setActivatingOwned(bool value);

    AppScope& m_scope;
    QString m_plazaId;
    ClaimCategory m_category = ClaimCategory::unsupported;
};

} // namespace tamora
