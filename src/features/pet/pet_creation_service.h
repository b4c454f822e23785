#pragma once

#include "core/network/clip_download.h"
#include "core/persistence/app_folders.h"
#include "data/models/leveling_state.h"
#include "data/models/pet.h"
#include "data/models/pet_order.h"
#include "data/models/pet_stats.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tamora {

class UniCloudClient;

// A completed order turned into local state.
struct PetCreationSnapshot {
    Pet pet;
    PetStats stats;
    LevelingState leveling;
};

// "pet_head" -> "headpat", "handshake" -> "shake"; other keys unchanged.
QString normalizeActionKey(const QString& key);

// The most one photo may hold: what the storage accepts.
inline constexpr qint64 kMaxPhotoBytes = 10LL * 1024 * 1024;

// Why a photo picked for a new pet cannot be used, or nothing when it can: it must be a readable,
// non-empty file of at most kMaxPhotoBytes that the image decoder reads as a JPEG, PNG or WebP
// picture with a size (only its header is read). The message names the file.
std::optional<QString> pickedPhotoProblem(const QString& path);

// Moves files between this machine and the cloud while a pet is created: checks and uploads the
// draft's photos before the order exists, downloads a completed order's clips afterwards.
// Failures are ApiException only.
class PetCreationService final {
public:
    struct Limits {
        std::chrono::milliseconds uploadTimeout = std::chrono::seconds(60);
        DownloadLimits download;
    };

    PetCreationService(UniCloudClient& cloud, QString supportDirectory, QString assetCdnHost, Limits limits);
    PetCreationService(UniCloudClient& cloud, QString supportDirectory, QString assetCdnHost)
        : PetCreationService(cloud, std::move(supportDirectory), std::move(assetCdnHost), Limits{}) {}
    // Over the process-wide cloud client, the app's data folder and the deployment's asset host.
    static std::unique_ptr<PetCreationService> makeDefault();
    ~PetCreationService();

    // 1..4 references, each an HTTPS address on the asset host, an object key ("public/…") or an
    // existing local JPEG/PNG/WebP of at most 10 MiB, the local ones at most 30 MiB together.
    void checkImageReferences(const QStringList& references) const;

    // The pet with its avatar and photos replaced by their uploaded references.
    QCoro::Task<Pet> uploadDraftImages(Pet pet);
    // Uploads one local photo (addresses and object keys are returned unchanged).
    QCoro::Task<QString> uploadImage(QString path, QString purpose);

    // Downloads every artifact of `order` (reusing files of the right size) into
    // "<support>/pets/<pet id>/<order id>" and returns action key -> file path.
    QCoro::Task<AssetPathMap> downloadArtifacts(PetOrder order);

    QCoro::Task<PetCreationSnapshot> materializeCompletedOrder(PetOrder order, Pet draft, PetStats stats,
                                                               LevelingState leveling);

    const QString& supportDirectory() const { return m_supportDirectory; }

private:
    UniCloudClient& m_cloud;
    QString m_supportDirectory;
    QString m_assetCdnHost;
    Limits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace tamora
