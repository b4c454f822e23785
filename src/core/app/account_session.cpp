/*
 * Moves the app between accounts: the stored session is cleared first, then the in-memory holders
 * are reset. Signing in compares the recorded owner with the new account and records the new one
 * last. Both coroutines watch the scope through a QPointer, because it may be destroyed while they
 * are suspended.
 */
#include "core/app/account_session.h"

#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "core/persistence/app_folders.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/state/wizard_step_notifier.h"

#include <QPointer>

namespace tamora {

QCoro::Task<> clearAccountSession(AppScope& scope) {
    QPointer<AppScope> guard(&scope);
    co_await scope.appStateRepositoryProvider().clearSession();
    if (guard) {
        resetAccountRuntime(scope);
    }
}

QCoro::Task<> adoptSignedInAccount(AppScope& scope, QString accountId) {
    QPointer<AppScope> guard(&scope);
    AppStateRepository& repository = scope.appStateRepositoryProvider();
    const std::optional<QString> owner = co_await repository.loadOwnerId();
    if (!guard) co_return;
    if (owner && *owner != accountId) {
        co_await clearAccountSession(scope);
        if (!guard) co_return;
    }
    // Recorded only after the clearing has ended; the other way round, an interruption could leave
    // another account's pet marked as this one's.
    co_await repository.saveOwnerId(accountId);
}

void resetAccountRuntime(AppScope& scope) {
    // A draft given up takes its photo copies with it (a created pet keeps what it has).
    const Pet& outgoing = scope.draftPetProvider().state();
    // The paths must be collected before the draft holder below is set to the default pet.
    if (outgoing.id == Pet::defaultPet().id) {
        QStringList copies = outgoing.uploadedImagePaths;
        if (outgoing.avatarPath) copies << *outgoing.avatarPath;
        deleteUploadCopies(copies);
    }
    scope.draftPetProvider().set(Pet::defaultPet());
    scope.statsProvider().replace(PetStats::defaults());
    scope.levelingProvider().replace(LevelingState::initial(PetVersion::standard), PetVersion::standard);
    scope.activePetOrderProvider().set(std::nullopt);
    scope.activePaymentSessionProvider().set(std::nullopt);
    scope.wizardStepProvider().set(0);
}

} // namespace tamora
