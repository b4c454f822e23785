/*
 * Runs plaza claims and desktop releases for one app scope and keeps the user's claim quotas
 * current. A claim goes through PlazaClaimController::claim(), which calls the API, counts the
 * result into ClaimStatusController with apply(), and lets callers for the same item share one
 * run. Both controllers hang off a holder object under the scope, which drops them when the auth
 * session changes. Coroutines here therefore check a QPointer before touching their controller
 * after a wait, and keep copies of what they still need.
 */
#include "features/plaza/plaza_claim_controllers.h"

#include "base/errors.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "features/pet_library/pet_library_controller.h"

#include <QPointer>


namespace tamora {

namespace {
// Tells everyone waiting on a shared run that it has ended.
[[noreturn]] void failForeignClaim() {
    // Thrown inside claim()'s own try block, so it is stored in the run and reaches the callers
    // that joined as well as the one that started it.
    throw FormatException(QStringLiteral("领取结果与所选宠物不符"));
}
} // namespace

// The outcome shared by the callers of one claim or release. The map entry and the waiting
// coroutines hold it by shared_ptr, so it outlives the controller if that is deleted meanwhile.
// Either result or error is filled before signal finishes; readers check error first and only then
// dereference result.
template <typename T>
struct PlazaClaimController::Run {
    RunSignal signal;
    std::optional<T> result;
    std::exception_ptr error;
};

// Rethrows to recover the concrete type, so failure must not be null.
QString claimStatusErrorMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const FormatException& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("领取额度加载失败，请稍后重试");
}

ClaimStatusController::ClaimStatusController(PetPlazaApi api, QObject* parent)
    : StateNotifier<ClaimStatusState>(ClaimStatusState{}, parent), m_api(api) {}

ClaimStatusController::~ClaimStatusController() = default;

QCoro::Task<> ClaimStatusController::refresh() {
    return m_refresh.run([this]() -> QCoro::Task<> {
        if (!m_disposed) co_await runLoad();
    });
}

QCoro::Task<> ClaimStatusController::runLoad() {
    QPointer<ClaimStatusController> self(this);
    const int generation = ++m_generation;
    // The old status stays visible while loading; only the previous error is cleared.
    setState(ClaimStatusState{state().status, true, std::nullopt});
    // A copy in the coroutine frame, because the controller and its m_api may be gone before the
    // call returns.
    PetPlazaApi api = m_api;
    std::optional<ClaimStatus> status;
    QString error;
    try {
        status = co_await api.getClaimStatus();
    } catch (...) {
        error = claimStatusErrorMessage(std::current_exception());
    }
    // self must be tested first: the other two conditions read members.
    if (!self || m_disposed || generation != m_generation) co_return;
    if (status) {
        setState(ClaimStatusState{status, false, std::nullopt});
    } else {
        // state() is read anew, so a claim counted by apply() during the load survives a failed
        // load.
        setState(ClaimStatusState{state().status, false, error});
    }
}

void ClaimStatusController::apply(const ClaimResult& result) {
    // Without a loaded status there are no known quotas to count the claim against.
    if (m_disposed || !state().status) return;
    // The loading flag is carried over because a load may still be running; its answer will
    // replace this local count.
    setState(ClaimStatusState{state().status->afterClaim(result), state().loading, std::nullopt});
}

PlazaClaimController::PlazaClaimController(AppScope& scope, PetPlazaApi api, QObject* parent)
    : StateNotifier<PlazaClaimState>(PlazaClaimState{}, parent), m_scope(scope), m_api(api) {}

PlazaClaimController::~PlazaClaimController() = default;

void PlazaClaimController::publish(const QString& plazaId, bool claiming, bool releasing) {
    if (m_disposed) return;
    // Starts from the current state so other items keep their flags. Both flags of this item are
    // written, so callers pass the one they don't mean to change as it stands.
    PlazaClaimState next = state();
    if (claiming) next.claiming.insert(plazaId); else next.claiming.remove(plazaId);
    if (releasing) next.releasing.insert(plazaId); else next.releasing.remove(plazaId);
    setState(next);
}

QCoro::Task<ClaimResult> PlazaClaimController::claim(QString plazaId, ClaimCategory category) {
    std::shared_ptr<Run<ClaimResult>> run;
    if (auto it = m_claims.find(plazaId); it != m_claims.end()) {
        // A joining caller gets the first call's outcome; its own category is not used.
        run = it->second;
    } else {
        run = std::make_shared<Run<ClaimResult>>();
        // Registered and published before the first wait, so a second call made meanwhile finds
        // the run.
        m_claims[plazaId] = run;
        publish(plazaId, true, isReleasing(plazaId));
        QPointer<PlazaClaimController> self(this);
        AppScope* scope = &m_scope;
        PetPlazaApi api = m_api;
        bool foreign = false;
        try {
            ClaimResult result = co_await api.claim(plazaId, category);
            if (result.plazaId != plazaId) {
                foreign = true;
                failForeignClaim();
            }
            // Counted before the waiters wake, so with a loaded status they already find the item
            // among the claimed pets. The check keeps a claim that ends after a session change out
            // of the new session's status.
            if (self && !m_disposed) claimStatusControllerProvider(*scope).apply(result);
            run->result = result;
        } catch (...) {
            run->error = std::current_exception();
        }
        // Waiters (the page going on to the release) run first, so the item never looks idle
        // between the claim and the release.
        run->signal.finish();
        // The waiters may have deleted the controller, hence a fresh check. isReleasing() is also
        // read only now, so a release they started stays marked.
        if (self) {
            if (auto it = m_claims.find(plazaId); it != m_claims.end() && it->second == run) m_claims.erase(it);
            publish(plazaId, false, isReleasing(plazaId));
            // The server answered about something else: what it really did is only known after
            // a fresh look at the claims and the library.
            if (foreign && !m_disposed) {
                claimStatusControllerProvider(*scope).refresh();
                petLibraryControllerProvider(*scope).refresh();
            }
        }
    }
    // The starting call and the joined ones end alike from here: the stored error is rethrown, or
    // each gets its own copy of the result.
    co_await run->signal.wait();
    if (run->error) std::rethrow_exception(run->error);
    ClaimResult result = *run->result;
    co_return result;
}

QCoro::Task<PetActivationSnapshot> PlazaClaimController::release(QString plazaId, SelectedPetRef ref) {
    std::shared_ptr<Run<PetActivationSnapshot>> run;
    if (auto it = m_releases.find(plazaId); it != m_releases.end()) {
        // As with claims, a joining caller shares the first activation and its own ref is not
        // used.
        run = it->second;
    } else {
        run = std::make_shared<Run<PetActivationSnapshot>>();
        m_releases[plazaId] = run;
        publish(plazaId, isClaiming(plazaId), true);
        QPointer<PlazaClaimController> self(this);
        PetActivationCoordinator& coordinator = petActivationCoordinatorProvider(m_scope);
        try {
            run->result = co_await coordinator.activate(ref);
        } catch (...) {
            run->error = std::current_exception();
        }
        run->signal.finish();
        if (self) {
            if (auto it = m_releases.find(plazaId); it != m_releases.end() && it->second == run) m_releases.erase(it);
            publish(plazaId, isClaiming(plazaId), false);
        }
    }
    co_await run->signal.wait();
    if (run->error) std::rethrow_exception(run->error);
    PetActivationSnapshot snapshot = *run->result;
    co_return snapshot;
}

namespace {
// Lives under the scope; drops both controllers whenever the signed-in account changes.
class PlazaClaimHolder final : public QObject {
public:
    explicit PlazaClaimHolder(AppScope& scope) : QObject(&scope), m_scope(scope) {
        setObjectName(QStringLiteral("plaza_claim_holder"));
        connect(&scope, &AppScope::authSessionChanged, this, [this] {
            if (m_status) {
                // deleteLater() waits for the event loop, so dispose() is what stops publishing
                // right away.
                m_status->dispose();
                m_status->deleteLater();
            }
            if (m_claims) {
                m_claims->dispose();
                m_claims->deleteLater();
            }
            // A QPointer clears itself only on actual deletion. Resetting it here makes the next
            // status() or claims() call build a fresh controller instead of returning the disposed
            // one.
            m_status = nullptr;
            m_claims = nullptr;
        });
    }
    ClaimStatusController& status() {
        if (!m_status) m_status = new ClaimStatusController(petPlazaApiProvider(), this);
        return *m_status;
    }
    PlazaClaimController& claims() {
        if (!m_claims) m_claims = new PlazaClaimController(m_scope, petPlazaApiProvider(), this);
        return *m_claims;
    }

private:
    AppScope& m_scope;
    QPointer<ClaimStatusController> m_status;
    QPointer<PlazaClaimController> m_claims;
};

PlazaClaimHolder& holderOf(AppScope& scope) {
    // The name must match the one set in the constructor, or each call would add another holder
    // with its own controllers.
    auto* holder = scope.findChild<PlazaClaimHolder*>(QStringLiteral("plaza_claim_holder"), Qt::FindDirectChildrenOnly);
    if (!holder) holder = new PlazaClaimHolder(scope);
    return *holder;
}
} // namespace

ClaimStatusController& claimStatusControllerProvider(AppScope& scope) {
    return holderOf(scope).status();
}

PlazaClaimController& plazaClaimControllerProvider(AppScope& scope) {
    return holderOf(scope).claims();
}

void installClaimStatusRefreshHandler() {
    setClaimStatusRefreshHandler([](AppScope& scope) { claimStatusControllerProvider(scope).refresh(); });
}

} // namespace tamora

