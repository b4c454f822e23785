/*
 * Turns a pet held by the cloud into files on disk and app state, so that it can live on the
 * desktop. PetActivationService fetches the pet's detail, downloads its action clips into a folder
 * per pet and builds a snapshot. PetActivationCoordinator saves such results to the repository
 * first and then updates the scope's notifiers. Installing a redone action and restoring damaged
 * clips both rewrite the pet's path map, so they run one after another through inTurn(). Both look
 * at the current pet again after downloading, since it may have changed meanwhile. One service and
 * coordinator pair belongs to each scope.
 */
#include "features/pet/pet_activation.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/current_action_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/network/clip_download.h"
#include "features/pet/pet_creation_service.h"
#include "features/pet/pet_detail_request.h"
#include "media/clip_check.h"

#include <qcoro/qcorosignal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tamora {

namespace {
// Also serves as a prefix test in incompleteAssetsError(), so the wrapped message does not say it
// twice.
const QString kIncompleteText = QStringLiteral("宠物资源尚未下载完成，暂时无法放出桌面，请检查网络后重试");
constexpr qint64 kExpiryMarginMs = 30'000;

[[noreturn]] void fail(Json code, const QString& message) {
    throwApiError(ApiException(std::move(code), message));
}

// Wraps whatever stopped a build into one PET_ASSETS_INCOMPLETE error. The exception is rethrown
// here just to learn its type. An ApiException passes on its code as the detail, along with its
// HTTP status and network flag, so callers can still tell a lost connection from bad assets. An
// exception of unknown type leaves the plain text.
ApiException incompleteAssetsError(std::exception_ptr failure) {
    QString text;
    Json detail = nullptr;
    std::optional<int> status;
    bool network = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        text = e.message();
        detail = e.code();
        status = e.httpStatus();
        network = e.isNetwork();
    } catch (const std::exception& e) {
        text = errorText(e);
    } catch (...) {
    }
    QString message = kIncompleteText;
    if (!text.isEmpty() && !text.startsWith(kIncompleteText)) message += QStringLiteral("：") + text;
    return ApiException(Json("PET_ASSETS_INCOMPLETE"), message, detail, status, network);
}

// Reads one stat and keeps it within 0 to 100: a stored 130 becomes 100, and a missing or null
// value becomes the fallback.
qint64 statOf(const Json& stats, const char* key, qint64 fallback) {
    const Json* v = member(stats, key);
    return std::clamp<qint64>(v && !v->is_null() ? intValue(v) : fallback, 0, 100);
}
} // namespace

PetActivationService::PetActivationService(UniCloudClient& cloud, QString supportDirectory,
                                           DownloadLimits downloadLimits)
    : m_cloud(cloud), m_supportDirectory(std::move(supportDirectory)), m_downloadLimits(downloadLimits),
      m_network(std::make_unique<QNetworkAccessManager>()) {}

PetActivationService::~PetActivationService() = default;

QCoro::Task<UserPetDetail> PetActivationService::getDetail(SelectedPetRef ref) {
    return requestPetDetail(m_cloud, std::move(ref));
}

// Runs the work with the detail at hand and, after any exception, once more with a newly fetched
// one, because signed addresses expire. The work must therefore bear being run twice. The first
// error is dropped; an error from the second fetch or second run reaches the caller.
template <typename T>
QCoro::Task<T> PetActivationService::retriedWithFreshDetail(QString what, SelectedPetRef ref, UserPetDetail detail,
                                                            std::function<QCoro::Task<T>(UserPetDetail)> work) {
    try {
        co_return co_await work(std::move(detail));
    } catch (...) {
    }
    debugLog(QStringLiteral("[PetActivationService] ") + what +
             QStringLiteral(" error: first try failed, fetching fresh addresses"));
    // Stands after the handler because C++ does not allow co_await inside a catch block.
    UserPetDetail fresh = co_await getDetail(ref);
    co_return co_await work(std::move(fresh));
}

// Makes the snapshot of a pet, fetching the detail if the caller has none. A failure of that first
// fetch goes out unchanged, while everything that fails from the first build onwards, the second
// fetch included, is reported as incomplete assets.
QCoro::Task<PetActivationSnapshot> PetActivationService::materialize(SelectedPetRef ref,
                                                                     std::optional<UserPetDetail> detail) {
    if (!detail) {
        detail = co_await getDetail(ref);
    }
    std::exception_ptr finalFailure;
    const std::function<QCoro::Task<PetActivationSnapshot>(UserPetDetail)> work = [this](UserPetDetail d) {
        return build(std::move(d));
    };
    try {
        co_return co_await retriedWithFreshDetail(QStringLiteral("materialize"), ref, *detail, work);
    } catch (...) {
        finalFailure = std::current_exception();
    }
    throwApiError(incompleteAssetsError(finalFailure));
}

// Downloads the clips with the given normalized action keys again. Unlike materialize(), it lets
// the second failure through without wrapping it.
QCoro::Task<AssetPathMap> PetActivationService::restoreClips(SelectedPetRef ref, QSet<QString> keys) {
    UserPetDetail detail = co_await getDetail(ref);
    const std::function<QCoro::Task<AssetPathMap>(UserPetDetail)> work = [this, keys](UserPetDetail d) {
        return downloadClips(std::move(d), keys);
    };
    co_return co_await retriedWithFreshDetail(QStringLiteral("restoreClips"), ref, std::move(detail), work);
}

QCoro::Task<AssetPathMap> PetActivationService::downloadClips(UserPetDetail detail, QSet<QString> keys) {
    const QString folder = preparedFolder(detail.ref);
    AssetPathMap paths;
    for (const PetAction& a : detail.actions) {
        const QString key = normalizeActionKey(a.key);
        // Where two actions normalize to the same key, the first in the list wins. A wanted key
        // the detail does not list is simply absent from the result.
        if (!keys.contains(key) || paths.count(key)) continue;
        paths[key] = co_await downloadClip(a, folder, key, takeOf(detail, a));
    }
    co_return paths;
}

// The id of the latest successful redo of an action, or empty if there is none. It becomes part of
// the clip's file name, so a redone clip gets another path than the earlier take and is not
// mistaken for it on disk.
QString PetActivationService::takeOf(const UserPetDetail& detail, const PetAction& action) {
    if (!detail.regeneration) return {};
    const auto task = detail.regeneration->latestSucceededForAction(action.key);
    return task ? task->id : QString();
}

// Creates the pet's folder if needed and returns it. The last path piece is the order id, else the
// claim id, else empty, which keeps copies of a pet from different orders apart. Each variable
// piece passes through safePathPiece() before it joins the path.
QString PetActivationService::preparedFolder(const SelectedPetRef& ref) const {
    const QString idPiece = ref.orderId.value_or(ref.claimId.value_or(QString()));
    const QString folder = m_supportDirectory + QStringLiteral("/pets/") + safePathPiece(petSourceTypeApiValue(ref.sourceType)) +
                           u'/' + safePathPiece(ref.petId) + u'/' + safePathPiece(idPiece);
    if (!QDir().mkpath(folder)) fail(Json(-1), QStringLiteral("无法创建宠物资源目录"));
    return folder;
}

QCoro::Task<RegeneratedPetAction> PetActivationService::materializeRegeneratedAction(UserPetDetail detail,
                                                                                    ActionRegenerationTask task) {
    if (task.status != ActionRegenerationTaskStatus::succeeded) {
        fail(Json("INVALID_REGENERATION_TASK"), QStringLiteral("动作重做尚未完成"));
    }
    const PetAction* action = nullptr;
    // The exact key is looked for in the whole list before the looser match is tried, so an
    // earlier action that merely matches loosely cannot win over the exact one.
    for (const PetAction& a : detail.actions) {
        if (a.key == task.actionKey) {
            action = &a;
            break;
        }
    }
    if (!action) {
        for (const PetAction& a : detail.actions) {
            if (regenerationActionMatches(a.key, task.actionKey)) {
                action = &a;
                break;
            }
        }
    }
    if (!action || !action->url) fail(Json("ACTION_NOT_FOUND"), QStringLiteral("重做后的动作资源暂不可用"));
    const PetAction chosen = *action;
    const QString folder = preparedFolder(detail.ref);
    const QString key = normalizeActionKey(task.actionKey);
    const QString path = co_await downloadClip(chosen, folder, key, task.id);
    co_return RegeneratedPetAction{key, path};
}

// Checks the whole action list, then downloads clip by clip and assembles the snapshot. One failed
// clip fails the build, but clips already finished stay on disk, where downloadClip() can reuse
// them on the second try.
QCoro::Task<PetActivationSnapshot> PetActivationService::build(UserPetDetail detail) {
    const SelectedPetRef ref = detail.ref;
    const QString folder = preparedFolder(ref);

    LevelingState leveling;
    // A negative count from the server is raised to 0 before the level is worked out for the
    // version.
    leveling.growthPoints = std::max<qint64>(0, intValue(member(detail.leveling, "growthPoints")));
    leveling = leveling.normalizedFor(detail.version);

    QSet<QString> seen;
    for (const PetAction& a : detail.actions) {
        const QString key = normalizeActionKey(a.key);
        // The path map holds one clip per normalized key, so a duplicate would silently replace
        // another action. The check runs over the full list first, so that nothing is downloaded
        // for a detail that cannot be used.
        if (!a.url || seen.contains(key)) fail(Json("INVALID_ASSETS"), kIncompleteText);
        seen.insert(key);
    }
    if (detail.actions.isEmpty()) fail(Json("INVALID_ASSETS"), kIncompleteText);

    AssetPathMap paths;
    for (const PetAction& a : detail.actions) {
        const QString key = normalizeActionKey(a.key);
        paths[key] = co_await downloadClip(a, folder, key, takeOf(detail, a));
    }

    Pet pet;
    pet.id = ref.petId;
    pet.name = detail.name;
    pet.age = detail.age;
    pet.personality = detail.personality;
    pet.version = detail.version;
    pet.category = petCategoryFromName(detail.species);
    pet.acquiredAt = detail.acquiredAt();
    pet.generatedAssetPaths = paths;

    PetStats stats;
    stats.intimacy = statOf(detail.stats, "intimacy", 50);
    stats.satiety = statOf(detail.stats, "satiety", 50);
    stats.health = statOf(detail.stats, "health", 100);
    // These three are not read from the server's stats. activate() fills in the two interaction
    // fields from the app's current state.
    stats.companionStartedAt = 0;
    stats.interactionDay = 0;
    stats.todayInteractions = 0;
    co_return PetActivationSnapshot{pet, stats, leveling, ref};
}

// Returns the path of one clip, reusing the file on disk if it passes the checks and otherwise
// downloading it. Data goes to a side file first, so an interrupted download never sits under the
// final name.
QCoro::Task<QString> PetActivationService::downloadClip(PetAction action, QString folder, QString key, QString taskId) {
    if (!action.url) fail(Json("INVALID_ASSETS"), QStringLiteral("宠物动作缺少下载地址"));
    // An expiry of 0 or less is not checked. With 30 s of margin, an address expiring at 100000 ms
    // is refused from 70000 ms on. The error makes retriedWithFreshDetail() fetch new addresses
    // where the download runs under it.
    if (action.expiresAt > 0 && appClock().nowMs() + kExpiryMarginMs >= action.expiresAt) {
        fail(Json("SIGNED_URL_FAILED"), QStringLiteral("资源地址即将过期"));
    }
    QString fileName = action.fileName.value_or(QString()).trimmed();
    // The name comes from the action, else from the last piece of the address's path
    // (/a/b/eat.webm gives eat.webm), else from the key.
    if (fileName.isEmpty()) fileName = QUrl(*action.url).path().section(u'/', -1);
    if (fileName.isEmpty()) fileName = key + QStringLiteral(".bin");
    const QString taskPiece = taskId.isEmpty() ? QString() : safePathPiece(taskId) + u'-';
    // Key "eat", task "t7" and file "eat.webm" give "eat-t7-eat.webm", provided safePathPiece()
    // leaves such plain names alone. Without a task the middle piece and its dash are missing.
    const QString path = folder + u'/' + safePathPiece(key) + u'-' + taskPiece +
                         safePathPiece(lastNamePart(fileName, QStringLiteral("artifact.bin")));
    const QFileInfo existing(path);
    // With a declared size the file must match it exactly; without one, any non-empty file goes on
    // to the playability check.
    if (existing.isFile() && existing.size() > 0 && (!action.size || existing.size() == *action.size)) {
        // A file of the right size may still be garbage (or cut off where no size was declared).
        const QStringList reused{path};
        if ((co_await unplayableClips(reused)).isEmpty()) co_return path;
    }
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    const StreamedDownload got = co_await streamToFile(*m_network, *action.url, part, m_downloadLimits, action.size);
    // Each failing case throws, so none needs a break. Timeouts, transport errors and bad statuses
    // are marked as network errors, a flag that incompleteAssetsError() preserves.
    switch (got.outcome) {
    case StreamedDownload::Outcome::ok:
        break;
    case StreamedDownload::Outcome::refusedAddress:
        fail(Json(-1), QStringLiteral("资源地址不安全（须为 HTTPS），已拒绝下载: ") + key);
    case StreamedDownload::Outcome::timedOut:
        throwApiError(ApiException::network(QStringLiteral("下载宠物动作超时")));
    case StreamedDownload::Outcome::transportFailed:
        throwApiError(ApiException::network(QStringLiteral("下载宠物动作失败: ") + got.errorText));
    case StreamedDownload::Outcome::badStatus:
        throwApiError(ApiException::network(QStringLiteral("下载宠物动作失败: HTTP ") + QString::number(got.httpStatus),
                                            got.httpStatus));
    }
    // An empty file is refused even when no size was declared. With 1000 bytes declared, 999
    // written are refused too, and the side file is removed.
    if (got.bytesWritten == 0 || (action.size && got.bytesWritten != *action.size)) {
        QFile::remove(part);
        fail(Json("INVALID_ASSETS"), QStringLiteral("宠物动作资源校验失败"));
    }
    if (!commitPartFile(part, path)) fail(Json("INVALID_ASSETS"), QStringLiteral("宠物动作资源校验失败"));
    co_return path;
}

// Puts a pet on the desktop. Downloading and saving come before any notifier is touched, so if
// either throws, the app goes on showing the former pet.
QCoro::Task<PetActivationSnapshot> PetActivationCoordinator::activate(SelectedPetRef ref,
                                                                      std::optional<UserPetDetail> initialDetail) {
    AppScope& scope = m_scope;
    PetActivationSnapshot snapshot = co_await m_service.materialize(ref, std::move(initialDetail));
    const std::optional<SelectedPetRef> stored = co_await scope.appStateRepositoryProvider().loadSelectedPetRef();
    const PetStats current = scope.statsProvider().state();
    // The saved reference and the pet in memory must both agree. A match on one alone could carry
    // another pet's stats and level into this snapshot.
    if (stored && *stored == ref && scope.draftPetProvider().state().id == ref.petId) {
        // The pet already on the desktop: its progress lives here, not on the server.
        snapshot.stats = current;
        snapshot.leveling = scope.levelingProvider().state().normalizedFor(snapshot.pet.version);
    } else {
        // Today's interaction count belongs to the app rather than to the pet, so changing pets
        // does not start it again from zero.
        snapshot.stats.interactionDay = current.interactionDay;
        snapshot.stats.todayInteractions = current.todayInteractions;
    }
    co_await scope.appStateRepositoryProvider().saveSnapshot(snapshot.leveling, snapshot.pet, snapshot.ref,
                                                             snapshot.stats);
    scope.draftPetProvider().set(snapshot.pet);
    scope.statsProvider().replace(snapshot.stats);
    scope.levelingProvider().replace(snapshot.leveling, snapshot.pet.version);
    scope.activePetOrderProvider().set(std::nullopt);
    scope.activePaymentSessionProvider().set(std::nullopt);
    scope.currentActionProvider().resetForPetChange();
    // Comes last, so that pet mode starts with the pet, stats and level already in place.
    scope.appModeProvider().enterPetMode();
    co_return snapshot;
}

// Runs one piece of work at a time, in order of arrival. Each call draws a ticket and waits until
// m_serving reaches it: ticket 5 runs when the value is 5 and then sets 6. The work must not await
// inTurn() itself, as it would wait for a ticket that is served only after it ends. activate()
// does not take a ticket.
template <typename T>
QCoro::Task<T> PetActivationCoordinator::inTurn(std::function<QCoro::Task<T>()> work) {
    const quint64 ticket = m_nextTicket++;
    // A change wakes each waiting call, not just the next one, so each compares its ticket again.
    while (m_serving.state() != ticket) {
        co_await qCoro(&m_serving, &Notifier::changed);
    }
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        result = co_await work();
    } catch (...) {
        // Kept rather than thrown at once, because the line has to move on first; otherwise every
        // later call would wait forever.
        failure = std::current_exception();
    }
    m_serving.set(ticket + 1); // the next call in line goes on, whatever this one's outcome
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

QCoro::Task<bool> PetActivationCoordinator::applyRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task) {
    // The captures live in the function object that inTurn() holds, so they last through the wait.
    // The lambda is mutable so that it can move them out, which is fine for work that runs once.
    return inTurn<bool>([this, detail = std::move(detail), task = std::move(task)]() mutable {
        return installRegeneratedAction(std::move(detail), std::move(task));
    });
}

QCoro::Task<QStringList> PetActivationCoordinator::restoreClips(QSet<QString> failed) {
    return inTurn<QStringList>([this, failed = std::move(failed)] { return restoreClipsNow(failed); });
}

// Replaces damaged clips of the current pet and returns the paths that play again. With an empty
// set, every downloaded clip is tested; otherwise just the clips whose paths are in the set are
// handled, without testing them first.
QCoro::Task<QStringList> PetActivationCoordinator::restoreClipsNow(QSet<QString> failed) {
    AppScope& scope = m_scope;
    const std::optional<SelectedPetRef> stored = co_await scope.appStateRepositoryProvider().loadSelectedPetRef();
    const Pet pet = scope.draftPetProvider().state();
    if (!stored || stored->petId != pet.id) co_return QStringList();
    QStringList candidates;
    for (const auto& [key, path] : pet.generatedAssetPaths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("assets/"))) continue; // not a download
        if (failed.isEmpty() || failed.contains(path)) candidates << path;
    }
    QSet<QString> broken(candidates.begin(), candidates.end());
    if (failed.isEmpty()) broken = co_await unplayableClips(candidates);
    QSet<QString> keys;
    // The players report paths, but the service works with action keys, so the map is walked again
    // to translate them.
    for (const auto& [key, path] : pet.generatedAssetPaths) {
        if (broken.contains(path)) keys.insert(key);
    }
    if (keys.isEmpty()) co_return QStringList();
    debugLog(QStringLiteral("[PetActivationCoordinator] fetching clips again: ") +
             QStringList(keys.begin(), keys.end()).join(QStringLiteral(", ")));
    // downloadClip() still does its own check, so a reported file that turns out to be playable is
    // kept as it is and its path is returned all the same.
    const AssetPathMap restored = co_await m_service.restoreClips(*stored, keys);
    // The user may have put another pet on the desktop meanwhile.
    Pet current = scope.draftPetProvider().state();
    if (current.id != stored->petId) co_return QStringList();
    AssetPathMap paths = current.generatedAssetPaths;
    QStringList fetched;
    for (const auto& [key, path] : restored) {
        paths[key] = path;
        fetched << path;
    }
    // A clip fetched again usually lands on its old path. The map is then unchanged and needs no
    // saving, yet the signal below still goes out because the file's content may be new.
    if (paths != current.generatedAssetPaths) {
        current.generatedAssetPaths = paths;
        co_await scope.appStateRepositoryProvider().savePet(current);
        scope.draftPetProvider().set(current);
    }
    // A clip the cloud itself holds damaged is not handed to the players again.
    const QSet<QString> stillBroken = co_await unplayableClips(fetched);
    QStringList replaced;
    for (const QString& path : fetched) {
        if (!stillBroken.contains(path)) replaced << path;
    }
    if (!replaced.isEmpty()) Q_EMIT scope.petClipsReplaced(replaced);
    co_return replaced;
}

// Downloads a redone action and points the current pet at it. Returns false, changing no state, if
// that pet is not or no longer on the desktop. Errors from the download pass through inTurn() to
// the caller.
QCoro::Task<bool> PetActivationCoordinator::installRegeneratedAction(UserPetDetail detail, ActionRegenerationTask task) {
    AppScope& scope = m_scope;
    const SelectedPetRef ref = detail.ref;
    const std::optional<SelectedPetRef> stored = co_await scope.appStateRepositoryProvider().loadSelectedPetRef();
    if (!stored || !(*stored == ref) || scope.draftPetProvider().state().id != ref.petId) co_return false;
    const RegeneratedPetAction fresh = co_await m_service.materializeRegeneratedAction(std::move(detail), std::move(task));
    // The user may have put another pet on the desktop while the clip downloaded.
    Pet pet = scope.draftPetProvider().state();
    if (pet.id != ref.petId) co_return false;
    AssetPathMap paths = pet.generatedAssetPaths;
    // Replaces the path of this one action in a copy of the latest map, so changes made to other
    // actions during the download survive.
    paths[fresh.key] = fresh.path;
    pet.generatedAssetPaths = paths;
    // Saved before the notifier is set, so a failed save leaves the pet in memory as it was.
    co_await scope.appStateRepositoryProvider().savePet(pet);
    scope.draftPetProvider().set(pet);
    co_return true;
}

namespace {
// Owns the scope's activation service and coordinator; found again as a child of the scope.
class PetActivationHolder final : public QObject {
    Q_OBJECT
public:
    // Being a child of the scope, the holder is deleted along with it.
    explicit PetActivationHolder(AppScope& scope)
        : QObject(&scope),
          m_service(UniCloudClient::instance(), applicationSupportDirectory()),
          m_coordinator(scope, m_service) {
        setObjectName(QStringLiteral("pet_activation_holder"));
    }
    PetActivationCoordinator& coordinator() { return m_coordinator; }

private:
    // Must stay declared before the coordinator, which is built with a reference to it and has to
    // be destroyed first.
    PetActivationService m_service;
    PetActivationCoordinator m_coordinator;
};
} // namespace

// Returns the scope's coordinator, creating the holder on the first call. The name must equal the
// one set in the holder's constructor, or each call would add another holder with its own ticket
// line, and work would no longer take turns.
PetActivationCoordinator& petActivationCoordinatorProvider(AppScope& scope) {
    auto* holder = scope.findChild<PetActivationHolder*>(QStringLiteral("pet_activation_holder"),
                                                         Qt::FindDirectChildrenOnly);
    if (!holder) holder = new PetActivationHolder(scope);
    return holder->coordinator();
}

} // namespace tamora

#include "pet_activation.moc"
