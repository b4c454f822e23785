/*
 * Gathers the scope's start-up values from storage, one awaited read after another.
 */
#include "core/app/startup.h"

#include "core/persistence/app_state_repository.h"

namespace tamora {

QCoro::Task<AppScopeOverrides> loadStartupOverrides(AppStateRepository& repository) {
    AppScopeOverrides overrides;
    overrides.repository = &repository;
    std::optional<Pet> pet = co_await repository.loadPet();
    overrides.initialScalePercent = co_await repository.loadPetScalePercent();
    // Stats and leveling are read only alongside a pet; without one storedPet stays absent and the
    // app starts at home.
    if (pet) {
        StoredPetState stored;
        stored.pet = std::move(*pet);
        stored.stats = co_await repository.loadStats();
        stored.leveling = co_await repository.loadLeveling();
        overrides.storedPet = std::move(stored);
    }
    co_return overrides;
}

} // namespace tamora
