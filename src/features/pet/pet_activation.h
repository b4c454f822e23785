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

#include <QSet>

#include <chrono>
#include <functional>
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

    // Fetches the clips of `keys` (normalised action keys) again from the pet's detail into its
    // folder, as activation does: a clip on disk that is whole and opens is kept, any other is
    // downloaded anew (the old file stays until the new one is complete). A failure is tried once
    // more with a freshly fetched detail, then reaches the caller. Keys the detail does not have
    // are left out of the answer.
    QCoro::Task<AssetPathMap> restoreClips(SelectedPetRef ref, QSet<QString> keys);

private:
    // `work` on `detail`, and when that fails once more on a freshly fetched detail (fresh
    // download addresses); the second failure reaches the caller. `what` names it in the log.
    template <typename T>
    QCoro::Task<T> retriedWithFreshDetail(QString what, SelectedPetRef ref, UserPetDetail detail,
                                          std::function<QCoro::Task<T>(UserPetDetail)> work);
    QCoro::Task<PetActivationSnapshot> build(UserPetDetail detail);
    QCoro::Task<AssetPathMap> downloadClips(UserPetDetail detail, QSet<QString> keys);
    // "<support>/pets/<source>/<pet id>/<order or claim id>", created; fails when it cannot be.
    QString preparedFolder(const SelectedPetRef& ref) const;
    // `taskId` (empty for none) names the regeneration the clip comes from, so that a new take
    // gets a file of its own. A file already there is kept when it has the declared size and opens.
    QCoro::Task<QString> downloadClip(PetAction action, QString folder, QString key, QString taskId);
    // The id of the latest succeeded regeneration of `action` in `detail`, empty for none.
    static QString takeOf(const UserPetDetail& detail, const PetAction& action);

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

    // Gives the pet on the desktop its clips back from its detail. With no `failed` paths every
    // clip is checked and those missing, empty or not opening are fetched again; otherwise the
    // clips named (they failed to play) are fetched again unless they are whole and open. The old
    // file stays until the new one is complete. Answers the paths fetched that open now
    // (AppScope::petClipsReplaced tells the players); nothing for a pet without a cloud
    // reference. Runs in turn with applyRegeneratedAction, since both change the clip map.
    QCoro::Task<QStringList> restoreClips(QSet<QString> failed = {});

private:
    template <typename T>
    QCoro::Task<T> inTurn(std::function<QCoro::Task<T>()> work);
    QCoro::Task<bool> installRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task);
    QCoro::Task<QStringList> restoreClipsNow(QSet<QString> failed);

    AppScope& m_scope;
    PetActivationService& m_service;
    // Tickets of the calls that change the clip map: the one holding `m_serving` runs, the
    // others wait.
    quint64 m_nextTicket = 0;
    StateValue<quint64> m_serving{0};
};

// The app's one coordinator (and its service, downloading into `applicationSupportDirectory()`),
// created on first use and owned by `scope`: every screen that summons, claims or installs a
// regenerated clip goes through it, so installs stay in order across screens.
PetActivationCoordinator& petActivationCoordinatorProvider(AppScope& scope);

} // namespace tamora
