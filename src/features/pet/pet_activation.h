#pragma once

#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_stats.h"
#include "data/models/selected_pet_ref.h"
#include "data/models/user_pet_detail.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tamora {

class AppScope;
class UniCloudClient;

// A cloud pet built for the desktop.
struct PetActivationSnapshot {
    Pet pet;
    PetStats stats;
    LevelingState leveling;
    SelectedPetRef ref;
};

// Downloads a cloud pet's clips into "<support>/pets/<source>/<pet id>/<order or claim id>" and
// builds the pet, its stats and leveling from its detail.
class PetActivationService final {
public:
    PetActivationService(UniCloudClient& cloud, QString supportDirectory,
                         std::chrono::milliseconds downloadHeaderTimeout = std::chrono::seconds(300));
    ~PetActivationService();

    // "pet/kh/pet/detail" of `ref`.
    QCoro::Task<UserPetDetail> getDetail(SelectedPetRef ref);

    // Builds the snapshot from `detail` (fetched when absent). A failed build is tried once more
    // with a freshly fetched detail (fresh addresses); a second failure is PET_ASSETS_INCOMPLETE.
    QCoro::Task<PetActivationSnapshot> materialize(SelectedPetRef ref, std::optional<UserPetDetail> detail);

private:
    QCoro::Task<PetActivationSnapshot> build(UserPetDetail detail);
    // `taskId` (empty for none) names the regeneration the clip comes from, so that a new take
    // gets a file of its own.
    QCoro::Task<QString> downloadClip(PetAction action, QString folder, QString key, QString taskId);

    UniCloudClient& m_cloud;
    QString m_supportDirectory;
    std::chrono::milliseconds m_headerTimeout;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Puts a cloud pet on the desktop: materializes it, saves it as the active pet and switches the
// app to pet mode.
class PetActivationCoordinator final {
public:
    PetActivationCoordinator(AppScope& scope, PetActivationService& service) : m_scope(scope), m_service(service) {}

    // Activating the pet that is already on the desktop keeps its stats and growth; any other
    // pet starts from its server stats but keeps today's interaction counters.
    QCoro::Task<PetActivationSnapshot> activate(SelectedPetRef ref, std::optional<UserPetDetail> initialDetail = std::nullopt);

private:
    AppScope& m_scope;
    PetActivationService& m_service;
};

} // namespace tamora
