#pragma once

#include "core/app/app_mode.h"
#include "base/notifier.h"
#include "core/idle/idle_walk_direction.h"
#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_order.h"
#include "data/models/pet_stats.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tamora {

class AppStateRepository;
class CurrentActionNotifier;
class DraftPetNotifier;
class FullscreenAvoidance;
class LevelingNotifier;
class LoginTokenSource;
class PetScaleNotifier;
class SleepPlaybackNotifier;
class StatsNotifier;
class WizardStepNotifier;

// The pet state loaded from storage at start-up.
struct StoredPetState {
    Pet pet;
    PetStats stats;
    std::optional<LevelingState> leveling;
};

// Start-up overrides of the scope's defaults.
struct AppScopeOverrides {
    // The repository every state holder saves through; the process-wide one when null.
    AppStateRepository* repository = nullptr;
    // Where the signed-in state is read from; the cloud client's token store when null.
    std::shared_ptr<LoginTokenSource> loginTokenSource;
    int initialScalePercent = 100;
    // With a stored pet the app starts in pet mode with that pet, its stats and its leveling.
    std::optional<StoredPetState> storedPet;
};

// Signed-in state: re-read from the token source only when the session revision changes.
class SignedInState final : public Notifier {
    Q_OBJECT
public:
    SignedInState(StateValue<int>& revision, std::shared_ptr<LoginTokenSource> source, QObject* parent = nullptr);
    QCoro::Task<bool> value();
    // The value when it is known for the current session, absent while it is (re)loading.
    std::optional<bool> settled() const;

private:
    StateValue<int>& m_revision;
    std::shared_ptr<LoginTokenSource> m_source;
    std::optional<bool> m_cached;
    int m_cachedRevision = -1;
};

// The clip path of the current action for the current pet, recomputed when either changes.
class CurrentAssetPathNotifier final : public StateNotifier<std::optional<QString>> {
    Q_OBJECT
public:
    CurrentAssetPathNotifier(DraftPetNotifier& pet, CurrentActionNotifier& action, QObject* parent = nullptr);

private:
    void recompute();
    DraftPetNotifier& m_pet;
    CurrentActionNotifier& m_action;
};

// Owns every app-wide state holder and service, each made on first use and living as long as
// the scope. Accessors carry the provider names used throughout the code base.
class AppScope final : public QObject {
    Q_OBJECT
public:
    explicit AppScope(AppScopeOverrides overrides = {}, QObject* parent = nullptr);
    ~AppScope() override;

    AppStateRepository& appStateRepositoryProvider();

    // Navigation.
    AppModeNotifier& appModeProvider();
    StateValue<HomeTab>& homeTabProvider();
    StateValue<HomeTab>& customizationOriginTabProvider();
    StateValue<std::optional<LoginRequest>>& loginRequestProvider();
    StateValue<std::optional<QString>>& plazaDetailIdProvider();
    StateValue<std::optional<PetDetailRequest>>& petDetailRequestProvider();
    StateValue<std::optional<QString>>& plazaNoticeProvider();
    // Bumped by requestPetLibrary (feature_hooks.h).
    StateValue<PetLibraryRequest>& petLibraryRequestProvider();
    StateValue<int>& authSessionRevisionProvider();
    SignedInState& isSignedInProvider();
    StateValue<bool>& desktopPetVisibilityProvider();
    // True once the tray icon is up: the only way back to a hidden pet.
    StateValue<bool>& trayReadyProvider();
    // Hides the pet while a fullscreen window is active (made with the installed fullscreen
    // monitor and preference store on first use).
    FullscreenAvoidance& fullscreenAvoidanceProvider();

    // The pet.
    DraftPetNotifier& draftPetProvider();
    StatsNotifier& statsProvider();
    LevelingNotifier& levelingProvider();
    PetScaleNotifier& petScaleProvider();
    SleepPlaybackNotifier& sleepPlaybackProvider();
    CurrentActionNotifier& currentActionProvider();
    StateValue<IdleWalkDirection>& idleWalkDirectionProvider();
    // The key of the effect drawn inside the pet window ("mischief", "eat_icon"), absent when none.
    StateValue<std::optional<QString>>& inWindowOverlayProvider();
    CurrentAssetPathNotifier& currentAssetPathProvider();

    // Creation flow state that the account reset clears.
    StateValue<std::optional<PetOrder>>& activePetOrderProvider();
    StateValue<std::optional<PaymentSession>>& activePaymentSessionProvider();
    WizardStepNotifier& wizardStepProvider();

    LoginTokenSource& loginTokenSource() { return *m_overrides.loginTokenSource; }

Q_SIGNALS:
    // The signed-in account changed: account-bound controllers start afresh.
    void authSessionChanged();
    // A clip of the pet on the desktop could not be played (the sprite tells); the clip repair
    // checks it and fetches it again.
    void petClipFailed(const QString& path);
    // Clips of the pet on the desktop were fetched again under their old file names: a player
    // showing one of them opens it anew.
    void petClipsReplaced(const QStringList& paths);

private:
    template <typename T, typename Make>
    T& lazy(std::unique_ptr<T>& slot, Make&& make) {
        if (!slot) slot = make();
        return *slot;
    }

    AppScopeOverrides m_overrides;
    std::unique_ptr<AppModeNotifier> m_appMode;
    std::unique_ptr<StateValue<HomeTab>> m_homeTab;
    std::unique_ptr<StateValue<HomeTab>> m_customizationOriginTab;
    std::unique_ptr<StateValue<std::optional<LoginRequest>>> m_loginRequest;
    std::unique_ptr<StateValue<std::optional<QString>>> m_plazaDetailId;
    std::unique_ptr<StateValue<std::optional<PetDetailRequest>>> m_petDetailRequest;
    std::unique_ptr<StateValue<std::optional<QString>>> m_plazaNotice;
    std::unique_ptr<StateValue<PetLibraryRequest>> m_petLibraryRequest;
    std::unique_ptr<StateValue<int>> m_authSessionRevision;
    std::unique_ptr<SignedInState> m_isSignedIn;
    std::unique_ptr<StateValue<bool>> m_desktopPetVisibility;
    std::unique_ptr<StateValue<bool>> m_trayReady;
    std::unique_ptr<DraftPetNotifier> m_draftPet;
    std::unique_ptr<StatsNotifier> m_stats;
    std::unique_ptr<LevelingNotifier> m_leveling;
    std::unique_ptr<PetScaleNotifier> m_petScale;
    std::unique_ptr<SleepPlaybackNotifier> m_sleepPlayback;
    std::unique_ptr<CurrentActionNotifier> m_currentAction;
    std::unique_ptr<StateValue<IdleWalkDirection>> m_idleWalkDirection;
    std::unique_ptr<StateValue<std::optional<QString>>> m_inWindowOverlay;
    std::unique_ptr<CurrentAssetPathNotifier> m_currentAssetPath;
    std::unique_ptr<StateValue<std::optional<PetOrder>>> m_activePetOrder;
    std::unique_ptr<StateValue<std::optional<PaymentSession>>> m_activePaymentSession;
    std::unique_ptr<WizardStepNotifier> m_wizardStep;
    // Last: it listens to the mode and visibility above, so it goes first.
    std::unique_ptr<FullscreenAvoidance> m_fullscreenAvoidance;
};

} // namespace tamora
