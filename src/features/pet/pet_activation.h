#pragma once

#include "base/notifier.h"
#include "core/network/clip_download.h"
#include "data/models/action_regeneration.h"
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

// A regenerated clip on disk: the normalised action key and the file.
struct RegeneratedPetAction {
    QString key;
    QString path;
};

// Downloads a cloud pet's clips into "<support>/pets/<source>/<pet id>/<order or claim id>" and
// builds the pet, its stats and leveling from its detail.
class PetActivationService final {
public:
    PetActivationService(UniCloudClient& cloud, QString supportDirectory, DownloadLimits downloadLimits = {});
    ~PetActivationService();

    // "pet/kh/pet/detail" of `ref`.
    QCoro::Task<UserPetDetail> getDetail(SelectedPetRef ref);

    // Builds the snapshot from `detail` (fetched when absent). A failed build is tried once more
    // with a freshly fetched detail (fresh addresses); a second failure is PET_ASSETS_INCOMPLETE.
    QCoro::Task<PetActivationSnapshot> materialize(SelectedPetRef ref, std::optional<UserPetDetail> detail);

    // Downloads the new take of a succeeded regeneration `task` into the pet's folder, in a file
    // of its own (named after the task). INVALID_REGENERATION_TASK when the task has not
    // succeeded; ACTION_NOT_FOUND when the detail has no such action or no address for it.
    QCoro::Task<RegeneratedPetAction> materializeRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task);

private:
    QCoro::Task<PetActivationSnapshot> build(UserPetDetail detail);
    // "<support>/pets/<source>/<pet id>/<order or claim id>", created; fails when it cannot be.
    QString preparedFolder(const SelectedPetRef& ref) const;
    // `taskId` (empty for none) names the regeneration the clip comes from, so that a new take
    // gets a file of its own.
    QCoro::Task<QString> downloadClip(PetAction action, QString folder, QString key, QString taskId);

    UniCloudClient& m_cloud;
    QString m_supportDirectory;
    DownloadLimits m_downloadLimits;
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

    // Installs the new take of a succeeded regeneration into the pet on the desktop: true when
    // installed, false when `detail` is not the active pet (nothing is downloaded then). Calls
    // run strictly one after another, in the order made; a failure reaches its own caller only
    // and never holds up the calls behind it. The app keeps one coordinator so that this holds
    // across screens.
    QCoro::Task<bool> applyRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task);

private:
    QCoro::Task<bool> installRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task);

    AppScope& m_scope;
    PetActivationService& m_service;
    // Tickets of applyRegeneratedAction: the call holding `m_serving` runs, the others wait.
    quint64 m_nextTicket = 0;
    StateValue<quint64> m_serving{0};
};

// The app's one coordinator (and its service, downloading into `applicationSupportDirectory()`),
// created on first use and owned by `scope`: every screen that summons, claims or installs a
// regenerated clip goes through it, so installs stay in order across screens.
PetActivationCoordinator& petActivationCoordinatorProvider(AppScope& scope);

} // namespace tamora
