/*
 * Builds the app-wide state holders on first use and connects the ones that depend on each other.
 * The AppScope constructor settles the repository and token source, and a stored pet then decides
 * the starting mode, pet, stats and leveling. Makers fetch what they need through the other
 * accessors, so asking for the clip path also creates the draft pet, the current action and the
 * sleep playback state. A bump of the session revision reaches both authSessionChanged and
 * SignedInState, which drops its cached answer and reads the token again when next asked.
 */
#include "core/app/app_scope.h"

#include "core/leveling/leveling_notifier.h"
#include "core/network/cloud_login_token_source.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/window/fullscreen_avoidance.h"
#include "core/window/pet_scale.h"
#include "platform/fullscreen_monitor.h"
#include "platform/platform_services.h"
#include "data/assets/asset_catalog.h"
#include "core/state/current_action_notifier.h"
#include "core/state/wizard_step_notifier.h"

#include <QPointer>

namespace tamora {

SignedInState::SignedInState(StateValue<int>& revision, std::shared_ptr<LoginTokenSource> source, QObject* parent)
    : Notifier(parent), m_revision(revision), m_source(std::move(source)) {
    // Only the cache is dropped here; no read is started. The next call of value() does that, and
    // until it finishes settled() returns nothing.
    connect(&m_revision, &Notifier::changed, this, [this] {
        m_cached.reset();
        Q_EMIT changed();
    });
}

// Answers from the cache when it belongs to the current revision, otherwise reads the token. Calls
// that overlap before the first answer is cached each do their own read. If the read throws,
// nothing is cached and the next call tries again.
QCoro::Task<bool> SignedInState::value() {
    const int revision = m_revision.state();
    // The revision is compared as well because a listener told of a bump before this object could
    // call in while m_cached still holds the old session's answer.
    if (m_cached && m_cachedRevision == revision) {
        co_return *m_cached;
    }
    // This object can be destroyed while the read is suspended, so self detects that and the local
    // shared_ptr keeps the token source alive until the read ends.
    QPointer<SignedInState> self(this);
    std::shared_ptr<LoginTokenSource> source = m_source;
    const std::optional<QString> token = co_await source->readToken();
    // A stored but empty token counts as signed out, the same as no token.
    const bool signedIn = token && !token->isEmpty();
    // An answer is kept only if the session did not change during the read. If the read began at
    // revision 3 and the revision is now 4, this caller still gets its result, but the next call
    // reads again for 4.
    if (self && m_revision.state() == revision) {
        m_cached = signedIn;
        m_cachedRevision = revision;
    }
    co_return signedIn;
}

// Synchronous view of the cache for callers that cannot wait. It never starts a read, so it stays
// absent until someone has awaited value() in this session.
std::optional<bool> SignedInState::settled() const {
    if (m_cached && m_cachedRevision == m_revision.state()) return m_cached;
    return std::nullopt;
}

// The starting path is computed from the constructor parameters, because m_pet and m_action are
// not yet bound while the base class is being constructed.
CurrentAssetPathNotifier::CurrentAssetPathNotifier(DraftPetNotifier& pet, CurrentActionNotifier& action,
                                                   QObject* parent)
    : StateNotifier<std::optional<QString>>(currentAssetPathFor(pet.state(), action.state().key()), parent),
      m_pet(pet), m_action(action) {
    connect(&m_pet, &Notifier::changed, this, &CurrentAssetPathNotifier::recompute);
    connect(&m_action, &Notifier::changed, this, &CurrentAssetPathNotifier::recompute);
}

// Takes both inputs afresh, so it does not matter which of the two changed.
void CurrentAssetPathNotifier::recompute() {
    setState(currentAssetPathFor(m_pet.state(), m_action.state().key()));
}

AppScope::AppScope(AppScopeOverrides overrides, QObject* parent) : QObject(parent), m_overrides(std::move(overrides)) {
    // After this constructor both pointers are set, which the accessors rely on when they
    // dereference them unchecked. The repository is borrowed and must outlive the scope; the token
    // source is shared.
    if (!m_overrides.repository) {
        m_overrides.repository = &appStateRepository();
    }
    if (!m_overrides.loginTokenSource) {
        m_overrides.loginTokenSource = std::make_shared<CloudLoginTokenSource>();
    }
}

// Defined here because the header only forward-declares several held types and unique_ptr needs
// them complete to delete them. Members go in reverse order of declaration, so a holder must be
// declared after those it refers to.
AppScope::~AppScope() = default;

AppStateRepository& AppScope::appStateRepositoryProvider() {
    return *m_overrides.repository;
}

AppModeNotifier& AppScope::appModeProvider() {
    // The stored pet is consulted only for the first mode; later changes go through the notifier.
    return lazy(m_appMode, [&] {
        return std::make_unique<AppModeNotifier>(m_overrides.storedPet ? AppMode::pet : AppMode::home);
    });
}

StateValue<HomeTab>& AppScope::homeTabProvider() {
    return lazy(m_homeTab, [] { return std::make_unique<StateValue<HomeTab>>(HomeTab::plaza); });
}

StateValue<HomeTab>& AppScope::customizationOriginTabProvider() {
    return lazy(m_customizationOriginTab, [] { return std::make_unique<StateValue<HomeTab>>(HomeTab::plaza); });
}

StateValue<std::optional<LoginRequest>>& AppScope::loginRequestProvider() {
    return lazy(m_loginRequest, [] { return std::make_unique<StateValue<std::optional<LoginRequest>>>(); });
}

StateValue<std::optional<QString>>& AppScope::plazaDetailIdProvider() {
    return lazy(m_plazaDetailId, [] { return std::make_unique<StateValue<std::optional<QString>>>(); });
}

StateValue<std::optional<PetDetailRequest>>& AppScope::petDetailRequestProvider() {
    return lazy(m_petDetailRequest, [] { return std::make_unique<StateValue<std::optional<PetDetailRequest>>>(); });
}

StateValue<std::optional<QString>>& AppScope::plazaNoticeProvider() {
    return lazy(m_plazaNotice, [] { return std::make_unique<StateValue<std::optional<QString>>>(); });
}

StateValue<PetLibraryRequest>& AppScope::petLibraryRequestProvider() {
    // The request starts with serial 0, and the first requestPetLibrary call stores 1.
    return lazy(m_petLibraryRequest, [] { return std::make_unique<StateValue<PetLibraryRequest>>(); });
}

StateValue<int>& AppScope::authSessionRevisionProvider() {
    return lazy(m_authSessionRevision, [this] {
        auto revision = std::make_unique<StateValue<int>>(0);
        // Connected as soon as the revision exists, so even a bump made right after first use is
        // passed on. Being the first connection, it also fires before the one SignedInState makes
        // later.
        connect(revision.get(), &Notifier::changed, this, &AppScope::authSessionChanged);
        return revision;
    });
}

SignedInState& AppScope::isSignedInProvider() {
    return lazy(m_isSignedIn, [this] {
        // Fetching the revision through its accessor creates it if needed, so the reference held
        // by SignedInState is valid from the start.
        return std::make_unique<SignedInState>(authSessionRevisionProvider(), m_overrides.loginTokenSource);
    });
}

StateValue<bool>& AppScope::desktopPetVisibilityProvider() {
    return lazy(m_desktopPetVisibility, [] { return std::make_unique<StateValue<bool>>(true); });
}

StateValue<bool>& AppScope::trayReadyProvider() {
    return lazy(m_trayReady, [] { return std::make_unique<StateValue<bool>>(false); });
}

FullscreenAvoidance& AppScope::fullscreenAvoidanceProvider() {
    return lazy(m_fullscreenAvoidance, [this] {
        return std::make_unique<FullscreenAvoidance>(*this, createFullscreenMonitor(), preferenceStore());
    });
}

DraftPetNotifier& AppScope::draftPetProvider() {
    // Start-up values are read when the holder is first asked for, and m_overrides is not updated
    // afterwards. A late first use therefore still begins with the pet as loaded at start-up; the
    // same holds for stats and leveling below.
    return lazy(m_draftPet, [this] {
        return std::make_unique<DraftPetNotifier>(m_overrides.storedPet ? m_overrides.storedPet->pet
                                                                         : Pet::defaultPet());
    });
}

StatsNotifier& AppScope::statsProvider() {
    return lazy(m_stats, [this] {
        return std::make_unique<StatsNotifier>(m_overrides.repository, m_overrides.storedPet
                                                                            ? m_overrides.storedPet->stats
                                                                            : PetStats::defaults());
    });
}

LevelingNotifier& AppScope::levelingProvider() {
    return lazy(m_leveling, [this] {
        // The stored leveling may itself be absent even when a pet is stored, so the pet's version
        // is passed along with it. Without a stored pet neither is given.
        if (m_overrides.storedPet) {
            return std::make_unique<LevelingNotifier>(m_overrides.repository, m_overrides.storedPet->leveling,
                                                      m_overrides.storedPet->pet.version);
        }
        return std::make_unique<LevelingNotifier>(m_overrides.repository);
    });
}

PetScaleNotifier& AppScope::petScaleProvider() {
    return lazy(m_petScale, [this] {
        return std::make_unique<PetScaleNotifier>(m_overrides.repository, m_overrides.initialScalePercent);
    });
}

SleepPlaybackNotifier& AppScope::sleepPlaybackProvider() {
    return lazy(m_sleepPlayback, [] { return std::make_unique<SleepPlaybackNotifier>(); });
}

CurrentActionNotifier& AppScope::currentActionProvider() {
    // The action notifier is built on the sleep playback state, which is declared earlier in the
    // class and so outlives it.
    return lazy(m_currentAction, [this] { return std::make_unique<CurrentActionNotifier>(sleepPlaybackProvider()); });
}

StateValue<IdleWalkDirection>& AppScope::idleWalkDirectionProvider() {
    return lazy(m_idleWalkDirection,
                [] { return std::make_unique<StateValue<IdleWalkDirection>>(IdleWalkDirection::left); });
}

StateValue<std::optional<QString>>& AppScope::inWindowOverlayProvider() {
    return lazy(m_inWindowOverlay, [] { return std::make_unique<StateValue<std::optional<QString>>>(); });
}

CurrentAssetPathNotifier& AppScope::currentAssetPathProvider() {
    // A slot is filled only after its maker returns. Makers may call other accessors as here, but
    // two that need each other would recurse without end.
    return lazy(m_currentAssetPath, [this] {
        return std::make_unique<CurrentAssetPathNotifier>(draftPetProvider(), currentActionProvider());
    });
}

StateValue<std::optional<PetOrder>>& AppScope::activePetOrderProvider() {
    return lazy(m_activePetOrder, [] { return std::make_unique<StateValue<std::optional<PetOrder>>>(); });
}

StateValue<std::optional<PaymentSession>>& AppScope::activePaymentSessionProvider() {
    return lazy(m_activePaymentSession, [] { return std::make_unique<StateValue<std::optional<PaymentSession>>>(); });
}

WizardStepNotifier& AppScope::wizardStepProvider() {
    return lazy(m_wizardStep, [] { return std::make_unique<WizardStepNotifier>(); });
}

} // namespace tamora
