#pragma once

#include "core/persistence/prefs_store.h"
#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_stats.h"
#include "data/models/selected_pet_ref.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace tamora {

// Converts between the stored JSON and the pet's value types, strips remote URLs before
// storing, repairs what it reads, and keeps every read or write error inside (one debug line,
// then a fallback) — except saveSnapshot, whose failure the caller must undo.
class AppStateRepository final {
public:
    explicit AppStateRepository(PreferenceStore& store) : m_prefs(store) {}

    QCoro::Task<std::optional<Pet>> loadPet();
    QCoro::Task<> savePet(Pet pet);
    QCoro::Task<PetStats> loadStats();
    QCoro::Task<> saveStats(PetStats stats);
    // Not yet normalised for a version.
    QCoro::Task<std::optional<LevelingState>> loadLeveling();
    QCoro::Task<> saveLeveling(LevelingState state);
    QCoro::Task<std::optional<SelectedPetRef>> loadSelectedPetRef();
    // Pet, stats, leveling and reference change together. Errors reach the caller.
    QCoro::Task<> saveSnapshot(LevelingState leveling, Pet pet, SelectedPetRef selectedRef, PetStats stats);
    QCoro::Task<> clearSession();
    // The account the stored pet belongs to; absent for a pet stored before owners were kept.
    QCoro::Task<std::optional<QString>> loadOwnerId();
    QCoro::Task<> saveOwnerId(QString accountId);
    QCoro::Task<int> loadPetScalePercent();
    QCoro::Task<> savePetScalePercent(int percent);

    // The pet as it may be stored: download URLs dropped, a missing acquisition time filled in.
    static Pet withoutRemoteUrls(const Pet& pet);
    static bool isRemoteUrl(const QString& text);

private:
    std::optional<Pet> loadPetNow();
    void savePetNow(const Pet& pet);

    PrefsStore m_prefs;
};

// The process-wide repository over the installed preference store (platformServices()), made on
// first use.
AppStateRepository& appStateRepository();
// Replaces the process-wide repository (nullptr restores the default). Tests only.
void setAppStateRepositoryForTesting(AppStateRepository* repository);

} // namespace tamora
