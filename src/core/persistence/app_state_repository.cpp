/*
 * Loads and saves the app's state as JSON through the preference store. Most methods catch storage
 * and parse errors, log them and fall back to a default or an empty result, so a caller cannot
 * tell a failed load from missing data; saveSnapshot alone lets errors through. Pets are stripped
 * of web addresses on their way to the store. Some loads also write: they repair a missing
 * acquisition time, an old pet selection or an out-of-range scale.
 */
#include "core/persistence/app_state_repository.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/window/pet_scale.h"
#include "platform/platform_services.h"

#include <QUrl>

#include <memory>

namespace tamora {

namespace {
void logRepoError(QStringView operation, const std::exception& e) {
    logError(u"AppStateRepository", operation, errorText(e));
}
} // namespace

// Only http and https count: a relative path has no scheme, and "C:/a.png" parses with the scheme
// "c", so both are kept as local.
bool AppStateRepository::isRemoteUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Works on a copy and leaves `pet` untouched; the path collections are cleared in the copy and
// refilled from the original, in the same order. An acquisition time below 1 is replaced by the
// current time.
Pet AppStateRepository::withoutRemoteUrls(const Pet& pet) {
    Pet local = pet;
    if (local.acquiredAt < 1) {
        local.acquiredAt = appClock().nowMs();
    }
    if (local.avatarPath && isRemoteUrl(*local.avatarPath)) {
        local.avatarPath.reset();
    }
    local.uploadedImagePaths.clear();
    for (const QString& path : pet.uploadedImagePaths) {
        if (!isRemoteUrl(path)) {
            local.uploadedImagePaths.append(path);
        }
    }
    local.generatedAssetPaths.clear();
    for (const auto& [key, path] : pet.generatedAssetPaths) {
        if (!isRemoteUrl(path)) {
            local.generatedAssetPaths.emplace(key, path);
        }
    }
    return local;
}

// A failed write is only logged; the caller is not told.
void AppStateRepository::savePetNow(const Pet& pet) {
    try {
        m_prefs.writePet(withoutRemoteUrls(pet).toJson());
    } catch (const std::exception& e) {
        logRepoError(u"savePet", e);
    }
}

std::optional<Pet> AppStateRepository::loadPetNow() {
    try {
        const std::optional<Json> json = m_prefs.readPet();
        if (!json) {
            return std::nullopt;
        }
        Pet pet = Pet::fromJson(*json);
        if (pet.acquiredAt > 0) {
            return pet;
        }
        // Written back at once, or every load would give the pet a new acquisition time. The
        // returned pet keeps its web addresses, while the stored copy loses them.
        pet.acquiredAt = appClock().nowMs();
        savePetNow(pet);
        return pet;
    } catch (const std::exception& e) {
        logRepoError(u"loadPet", e);
        return std::nullopt;
    }
}

QCoro::Task<std::optional<Pet>> AppStateRepository::loadPet() {
    co_return loadPetNow();
}

QCoro::Task<> AppStateRepository::savePet(Pet pet) {
    savePetNow(pet);
    co_return;
}

// Missing and unreadable stats both give the defaults.
QCoro::Task<PetStats> AppStateRepository::loadStats() {
    try {
        const std::optional<Json> json = m_prefs.readStats();
        co_return json ? PetStats::fromJson(*json) : PetStats::defaults();
    } catch (const std::exception& e) {
        logRepoError(u"loadStats", e);
    }
    co_return PetStats::defaults();
}

QCoro::Task<> AppStateRepository::saveStats(PetStats stats) {
    try {
        m_prefs.writeStats(stats.toJson());
    } catch (const std::exception& e) {
        logRepoError(u"saveStats", e);
    }
    co_return;
}

QCoro::Task<std::optional<LevelingState>> AppStateRepository::loadLeveling() {
    try {
        const std::optional<Json> json = m_prefs.readLeveling();
        if (json) {
            co_return LevelingState::fromJson(*json);
        }
    } catch (const std::exception& e) {
        logRepoError(u"loadLeveling", e);
    }
    co_return std::nullopt;
}

QCoro::Task<> AppStateRepository::saveLeveling(LevelingState state) {
    try {
        m_prefs.writeLeveling(state.toJson());
    } catch (const std::exception& e) {
        logRepoError(u"saveLeveling", e);
    }
    co_return;
}

QCoro::Task<std::optional<SelectedPetRef>> AppStateRepository::loadSelectedPetRef() {
    try {
        if (const std::optional<Json> json = m_prefs.readSelectedPetRef()) {
            co_return SelectedPetRef::fromJson(*json);
        }
        // An older install stored only the order id: rebuild the reference from the stored pet.
        const std::optional<QString> orderId = m_prefs.readSelectedOrderId();
        if (!orderId || orderId->isEmpty()) {
            co_return std::nullopt;
        }
        const std::optional<Pet> pet = loadPetNow();
        // A pet without an id, or one still called "draft", cannot be referred to, so nothing is
        // selected.
        if (!pet || pet->id.isEmpty() || pet->id == u"draft") {
            co_return std::nullopt;
        }
        SelectedPetRef ref;
        ref.sourceType = PetSourceType::generated;
        ref.petId = pet->id;
        ref.orderId = *orderId;
        // Stored so that the next load finds the reference directly. If this write throws, the
        // catch below returns no selection although the reference was built.
        m_prefs.writeSelectedPetRef(ref.toJson());
        co_return ref;
    } catch (const std::exception& e) {
        logRepoError(u"loadSelectedPetRef", e);
    }
    co_return std::nullopt;
}

// Has no try block, unlike the other saves: a failure reaches the caller that awaits the task. All
// four parts are converted first and handed to the store in one call.
QCoro::Task<> AppStateRepository::saveSnapshot(LevelingState leveling, Pet pet, SelectedPetRef selectedRef,
                                               PetStats stats) {
    m_prefs.writeSnapshot(leveling.toJson(), withoutRemoteUrls(pet).toJson(), selectedRef.toJson(), stats.toJson());
    co_return;
}

QCoro::Task<> AppStateRepository::clearSession() {
    try {
        m_prefs.clearSession();
    } catch (const std::exception& e) {
        logRepoError(u"clearSession", e);
    }
    co_return;
}

// An empty result means either that no owner is stored or that reading failed.
QCoro::Task<std::optional<QString>> AppStateRepository::loadOwnerId() {
    std::optional<QString> id;
    try {
        id = m_prefs.readOwnerId();
    } catch (const std::exception& e) {
        logRepoError(u"loadOwnerId", e);
    }
    co_return id;
}

QCoro::Task<> AppStateRepository::saveOwnerId(QString accountId) {
    try {
        m_prefs.writeOwnerId(accountId);
    } catch (const std::exception& e) {
        logRepoError(u"saveOwnerId", e);
    }
    co_return;
}

QCoro::Task<int> AppStateRepository::loadPetScalePercent() {
    std::optional<qint64> stored;
    try {
        stored = m_prefs.readPetScalePercent();
    } catch (const std::exception& e) {
        logRepoError(u"loadPetScalePercent", e);
        co_return kDefaultPetScalePercent;
    }
    if (!stored) {
        co_return kDefaultPetScalePercent;
    }
    // A stored value outside what normalizePetScalePercent accepts is corrected and saved back. If
    // that save fails it is only logged, and the corrected value is still returned.
    const int normalized = normalizePetScalePercent(*stored);
    if (normalized != *stored) {
        co_await savePetScalePercent(normalized);
    }
    co_return normalized;
}

QCoro::Task<> AppStateRepository::savePetScalePercent(int percent) {
    try {
        m_prefs.writePetScalePercent(normalizePetScalePercent(percent));
    } catch (const std::exception& e) {
        logRepoError(u"savePetScalePercent", e);
    }
    co_return;
}

namespace {
AppStateRepository* g_override = nullptr;
} // namespace

// The default repository is built on the first call made without an override, so tests that
// install one beforehand do not touch the real preference store here.
AppStateRepository& appStateRepository() {
    if (g_override) {
        return *g_override;
    }
    static AppStateRepository repository(preferenceStore());
    return repository;
}

// The repository is borrowed, not owned; pass nullptr before destroying it to return to the
// default.
void setAppStateRepositoryForTesting(AppStateRepository* repository) {
    g_override = repository;
}

} // namespace tamora
