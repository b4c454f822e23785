/*
 * Drives the claim area of one plaza pet: works out what the button shows and carries out what
 * pressing it does. inputs() gathers the flow's own state and that of the scope's two claim
 * controllers, claimAreaView() turns this into a label and an action, and press() runs that
 * action. claim() goes on to release the new pet to the desktop, while activateOwned() releases
 * one claimed earlier. The controllers can be replaced at a session change, so they are asked for
 * again at each use instead of being stored.
 */
#include "features/plaza/plaza_claim_flow.h"

#include "base/errors.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "features/pet_library/pet_library_controller.h"
#include "features/plaza/plaza_item_removal.h"

#include <QPointer>

namespace tamora {

namespace {
const QString unconfirmedClaim = QStringLiteral("领取请求未确认，请使用同一宠物重试");

enum class ClaimFailure { signInFirst, takenDown, limitReached, alreadyClaimed, unsupported, other };

bool hasAnyCode(const ApiException& e, std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
        if (e.hasCode(code)) return true;
    }
    return false;
}

// Sorts a failure into the outcomes claim() handles differently. message is written only for
// ClaimFailure::other; the remaining outcomes bring their own text or action. failure must not be
// null, since it is rethrown.
ClaimFailure classify(const std::exception_ptr& failure, QString& message) {
    try {
        std::rethrow_exception(failure);
    } catch (const AuthRequiredException&) {
        return ClaimFailure::signInFirst;
    } catch (const ApiException& e) {
        if (hasAnyCode(e, {"PLAZA_ITEM_NOT_FOUND", "PLAZA_CONTENT_REMOVED", "CONTENT_NOT_FOUND"})) return ClaimFailure::takenDown;
        if (e.hasCode("CLAIM_LIMIT_REACHED")) return ClaimFailure::limitReached;
        if (e.hasCode("ALREADY_CLAIMED")) return ClaimFailure::alreadyClaimed;
        if (hasAnyCode(e, {"INVALID_CATEGORY", "INVALID_ASSETS", "CLAIM_CATEGORY_INVALID", "CLAIM_ASSETS_INVALID"})) {
            return ClaimFailure::unsupported;
        }
        // A network failure may or may not have reached the server: the same pet again is safe.
        message = e.isNetwork() ? unconfirmedClaim : e.message();
        return ClaimFailure::other;
    } catch (...) {
    }
    // Covers exceptions of other types too, such as the FormatException for an answer about
    // another item: the claim may have taken effect, so the user is asked to retry with the same
    // pet.
    message = unconfirmedClaim;
    return ClaimFailure::other;
}

QString releaseFailureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("切换桌宠失败，请重试");
}
} // namespace

ClaimAreaView claimAreaView(const ClaimAreaInputs& in) {
    ClaimAreaView view;
    view.busy = in.claiming || in.activatingOwned;
    const bool supported = in.category != ClaimCategory::unsupported && !in.claimUnsupported;
    const std::optional<ClaimStatus>& status = in.status.status;
    // Zero here can also mean that no status is loaded, so the missing-status cases below must
    // come before the test of remaining.
    const qint64 remaining = status ? status->quotaFor(in.category).remaining : 0;
    // The order of these cases is their priority. Ownership comes first, so a pet already claimed
    // can be released even when the quota is used up or its category is unsupported. Cases that
    // set no action leave it at none, and pressing the button then does nothing.
    if (in.owned && !in.activatingOwned) {
        view.label = QStringLiteral("放出桌面");
        view.action = ClaimAreaAction::releaseOwned;
    } else if (in.owned || in.activatingOwned) {
        // A pet just claimed is still being put on the desktop: it reads as owned already.
        view.label = QStringLiteral("正在放出桌面...");
    } else if (!supported) {
        view.label = QStringLiteral("暂不支持免费领取");
    } else if (in.claiming) {
        view.label = QStringLiteral("正在领取...");
    } else if (!status && !in.status.error) {
        // Loading, or not asked yet (the first look follows the page's first frame).
        view.label = QStringLiteral("正在查询领取额度...");
    } else if (!status) {
        view.label = QStringLiteral("重试查询领取额度");
        view.action = ClaimAreaAction::retryStatus;
    } else if (remaining > 0) {
        view.label = QStringLiteral("免费领取（剩余 ") + QString::number(remaining) + QStringLiteral(" 次）");
        view.action = ClaimAreaAction::claim;
    } else {
        view.label = QStringLiteral("免费领取额度已用完");
    }
    // With the quota used up and this pet not owned, the link leads to the pets claimed before. It
    // needs a loaded status, so it stays hidden while the quota is unknown.
    view.showClaimedPetsEntry = !in.owned && in.category != ClaimCategory::unsupported && status && remaining <= 0;
    return view;
}

bool isTakenDownPlazaError(const std::exception_ptr& failure) {
    QString ignored;
    // The null test must come first, because classify() rethrows what it is given.
    return failure && classify(failure, ignored) == ClaimFailure::takenDown;
}

PlazaClaimFlow::PlazaClaimFlow(AppScope& scope, QString plazaId, QObject* parent)
    : StateNotifier<PlazaClaimFlowState>(PlazaClaimFlowState{}, parent), m_scope(scope), m_plazaId(std::move(plazaId)) {
    // Asking for the controllers also creates their holder if there is none yet, which puts the
    // holder's connection to the signal ahead of the one made below.
    watchControllers();
    // The holder drops the old controllers on this signal first (it was connected earlier).
    connect(&scope, &AppScope::authSessionChanged, this, [this] {
        watchControllers();
        Q_EMIT changed();
    });
}

void PlazaClaimFlow::watchControllers() {
    // UniqueConnection keeps a repeated call from doubling the signal when the controller is still
    // the same one.
    connect(&claimStatusControllerProvider(m_scope), &Notifier::changed, this, &Notifier::changed, Qt::UniqueConnection);
    connect(&plazaClaimControllerProvider(m_scope), &Notifier::changed, this, &Notifier::changed, Qt::UniqueConnection);
}

void PlazaClaimFlow::setSpecies(const QString& species) {
    const ClaimCategory category = claimCategoryFromText(species);
    if (category == m_category) return;
    m_category = category;
    Q_EMIT changed();
}

ClaimAreaInputs PlazaClaimFlow::inputs() const {
    const ClaimStatusState& status = claimStatusControllerProvider(m_scope).state();
    const PlazaClaimController& claims = plazaClaimControllerProvider(m_scope);
    ClaimAreaInputs in;
    in.category = m_category;
    in.status = status;
    in.claiming = claims.isClaiming(m_plazaId);
    // The flow's own flag covers the time spent looking up the claim record. The controller's flag
    // covers the release itself, including the one that follows claim() or one started elsewhere
    // for the same item.
    in.activatingOwned = state().activatingOwned || claims.isReleasing(m_plazaId);
    in.claimUnsupported = state().claimUnsupported;
    // Ownership comes from the claim status, so it is false until a status has been loaded.
    in.owned = status.status && status.status->claimedRecord(m_plazaId).has_value();
    return in;
}

bool PlazaClaimFlow::busy() const {
    const ClaimAreaInputs in = inputs();
    return in.claiming || in.activatingOwned;
}

void PlazaClaimFlow::setError(std::optional<QString> error) {
    PlazaClaimFlowState next = state();
    next.actionError = std::move(error);
    setState(next);
}

void PlazaClaimFlow::setActivatingOwned(bool value) {
    PlazaClaimFlowState next = state();
    next.activatingOwned = value;
    setState(next);
}

void PlazaClaimFlow::leaveTakenDown() {
    removePlazaItem(m_scope, m_plazaId);
    m_scope.plazaNoticeProvider().set(QStringLiteral("该内容已下架或不存在"));
    openHome(m_scope, HomeTab::plaza);
}

void PlazaClaimFlow::press() {
    // The returned tasks are dropped on purpose: a QCoro task starts at once and runs on without
    // its handle. Results show up through the state.
    switch (view().action) {
    case ClaimAreaAction::claim: claim(); break;
    case ClaimAreaAction::retryStatus: retryStatus(); break;
    case ClaimAreaAction::releaseOwned: activateOwned(); break;
    case ClaimAreaAction::none: break;
    }
}

void PlazaClaimFlow::retryStatus() {
    claimStatusControllerProvider(m_scope).refresh();
}

QCoro::Task<> PlazaClaimFlow::claim() {
    const ClaimCategory category = m_category;
    // Repeats the view's check, since claim() can also be called directly without going through
    // press().
    if (category == ClaimCategory::unsupported || state().claimUnsupported) co_return;
    QPointer<PlazaClaimFlow> self(this);
    AppScope& scope = m_scope;
    // Copied out before the first wait, because the page may delete this flow while the claim is
    // running.
    const QString plazaId = m_plazaId;
    setError(std::nullopt);

    std::optional<ClaimResult> result;
    std::exception_ptr failure;
    try {
        result = co_await plazaClaimControllerProvider(scope).claim(plazaId, category);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (result) {
        // Neither refresh is awaited. The release below has to start in the same turn in which the
        // claim ends, or the item would look idle in between and the button could be pressed
        // again.
        claimStatusControllerProvider(scope).refresh();
        petLibraryControllerProvider(scope).refresh();
        // The item stays busy ("正在放出桌面...") until the pet is on the desktop or failed to get
        // there; the claimed pet is in the library either way.
        bool released = false;
        try {
            co_await plazaClaimControllerProvider(scope).release(plazaId, result->reference());
            released = true;
        } catch (...) {
        }
        // Only the switch failed, so the text says the claim itself succeeded. The pet now counts
        // as owned, and the button offers the release for a retry.
        if (self && !released) setError(QStringLiteral("领取成功，切换失败，请在当前页重试"));
        co_return;
    }

    QString message;
    switch (classify(failure, message)) {
    case ClaimFailure::signInFirst:
        // Signed out meanwhile: sign in and come back to this pet.
        showLogin(scope, LoginDestination::plazaDetail, HomeTab::plaza, plazaId);
        break;
    case ClaimFailure::takenDown:
        leaveTakenDown();
        break;
    case ClaimFailure::limitReached:
        // No error text is set: the reloaded quota is what changes the button.
        co_await claimStatusControllerProvider(scope).refresh();
        break;
    case ClaimFailure::alreadyClaimed:
        // Awaited, because activateOwned() needs the record of the earlier claim, which the local
        // status evidently lacked or had not shown yet.
        co_await claimStatusControllerProvider(scope).refresh();
        if (self) co_await activateOwned();
        break;
    case ClaimFailure::unsupported: {
        PlazaClaimFlowState next = state();
        // From here on the view reports the pet as unsupported and claim() returns early for this
        // flow.
        next.claimUnsupported = true;
        next.actionError = QStringLiteral("该宠物暂不支持免费领取");
        setState(next);
        break;
    }
    case ClaimFailure::other:
        setError(message);
        break;
    }
}

QCoro::Task<> PlazaClaimFlow::activateOwned() {
    // Both flags are checked because a release of this item may be running without this flow
    // having started it.
    if (state().activatingOwned || plazaClaimControllerProvider(m_scope).isReleasing(m_plazaId)) co_return;
    QPointer<PlazaClaimFlow> self(this);
    AppScope& scope = m_scope;
    const QString plazaId = m_plazaId;
    PlazaClaimFlowState next = state();
    // Set before the lookup, so the button is already busy while the status reloads. Clearing the
    // old error in the same state avoids publishing a half-updated one.
    next.activatingOwned = true;
    next.actionError.reset();
    setState(next);

    std::optional<ClaimedPetRecord> record;
    // The loaded status usually has the record; a reload is made only if it does not.
    if (const auto& status = claimStatusControllerProvider(scope).state().status) record = status->claimedRecord(plazaId);
    if (!record) {
        co_await claimStatusControllerProvider(scope).refresh();
        if (!self) co_return;
        if (const auto& status = claimStatusControllerProvider(scope).state().status) record = status->claimedRecord(plazaId);
    }
    if (!record) {
        // Still no record after the reload, so there are no ids to release with. The flag has to
        // be dropped on this path too, or the button would stay busy.
        PlazaClaimFlowState failed = state();
        failed.actionError = QStringLiteral("已领取宠物暂时无法加载，请重试");
        failed.activatingOwned = false;
        setState(failed);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await plazaClaimControllerProvider(scope).release(plazaId, record->reference());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Read again after the wait, so that other fields changed meanwhile are not overwritten with
    // old values.
    PlazaClaimFlowState done = state();
    if (failure) done.actionError = releaseFailureMessage(failure);
    done.activatingOwned = false;
    setState(done);
}

} // namespace tamora
