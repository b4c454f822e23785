/*
 * Takes a pet from local photos to a finished pet with its clips on disk. In the first half, the
 * draft's images are checked, uploaded one by one with options asked from the cloud, and replaced
 * by the references the storage gives back. In the second half, a completed order's artifacts are
 * downloaded into a folder of their own and the order's data is laid over the draft to build the
 * snapshot. Both halves share one network manager and the limits given at construction, and
 * failures reach the caller as exceptions.
 */
#include "features/pet/pet_creation_service.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/config/deployment_settings.h"
#include "core/network/api_exception.h"
#include "core/network/uni_cloud_client.h"
#include "data/models/cloud_json.h"
#include "core/network/clip_download.h"
#include "core/network/reply_body.h"
#include "core/network/reply_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>

namespace tamora {

namespace {
constexpr qint64 kMaxImageBytes = kMaxPhotoBytes;
constexpr qint64 kMaxTotalImageBytes = 30LL * 1024 * 1024;
// Addresses count as expired 30 s early, so that a download is not started on one about to lapse.
constexpr qint64 kExpiryMarginMs = 30'000;
// The storage answers with a key and an address or two.
constexpr qint64 kMaxUploadAnswerBytes = 1LL << 20;

ApiException invalidImage(const QString& message) {
    return ApiException(Json("INVALID_IMAGE"), message);
}

// Looks at the scheme alone, in any case. A Windows path such as C:/cat.png parses with the scheme
// "c" and so counts as a local file.
bool isWebAddress(const QString& text) {
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// The prefix is the one uploadImage gives its cloud paths, so a key from an earlier upload is
// recognised and not taken for a local file.
bool isObjectKey(const QString& text) {
    return text.startsWith(QStringLiteral("public/"));
}

QString contentTypeFor(const QString& fileName) {
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".jpg") || lower.endsWith(u".jpeg")) return QStringLiteral("image/jpeg");
    if (lower.endsWith(u".png")) return QStringLiteral("image/png");
    if (lower.endsWith(u".webp")) return QStringLiteral("image/webp");
    if (lower.endsWith(u".gif")) return QStringLiteral("image/gif");
    return QStringLiteral("application/octet-stream");
}

// Replaces characters one for one, so the length stays the same: "my cat(1).png" becomes
// "my_cat_1_.png". Letters outside ASCII become underscores too.
QString keySafe(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'.' || c == u'_' || c == u'-';
        if (!ok) c = u'_';
    }
    return out;
}

// An address without its query, for debug lines (a signed query is a credential).
QString withoutQuery(const QString& url) {
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// Lets referenceAfterUpload tell the address a file is sent to from one it can be read at, judged
// by the host name alone.
bool looksLikeUploadEndpoint(const QString& url) {
    const QString host = QUrl(url).host().toLower();
    return host.startsWith(u"upload") || host.contains(u".upload.");
}

struct UploadFileOptions {
    QString uploadUrl;
    QString fileField = QStringLiteral("file");
    std::map<QString, QString> formData;
    std::map<QString, QString> headers;
};

// The options may sit in an object of their own or directly in the payload, so each field is
// looked for in the options first and then, for most, in the payload. Only the address is
// required: a missing file field becomes "file".
UploadFileOptions readUploadOptions(const Json& payload) {
    const Json* options = firstObject(payload, {"uploadFileOptions", "uploadFileOption", "options"});
    const Json& o = options ? *options : payload;
    UploadFileOptions out;
    auto url = firstText(o, {"url", "action", "uploadUrl"});
    if (!url) url = firstText(payload, {"uploadUrl"});
    if (!url) throwApiError(ApiException(Json(-1), QStringLiteral("getUploadFileOptionsForExtStorage 未返回上传地址")));
    out.uploadUrl = *url;
    out.fileField = firstText(o, {"name", "fileField", "fileFieldName"}).value_or(QStringLiteral("file"));
    const Json* form = firstObject(o, {"formData", "data"});
    if (!form) form = firstObject(payload, {"formData"});
    out.formData = textMap(form);
    const Json* headers = firstObject(o, {"header", "headers"});
    if (!headers) headers = firstObject(payload, {"header", "headers"});
    out.headers = textMap(headers);
    return out;
}

// Finds what to store as the image's reference, from the most explicit source to the least: a file
// address or id in the cloud's payload, then one in the storage's answer, then the payload's plain
// "url", and last a key, with a domain in front when the payload names one.
QString referenceAfterUpload(const Json& payload, const UploadFileOptions& options, const QByteArray& body,
                             const QString& cloudPath) {
    if (auto ref = firstText(payload, {"fileURL", "fileUrl", "downloadURL", "downloadUrl", "cdnURL", "cdnUrl",
                                       "publicURL", "publicUrl", "fileID", "fileId"})) {
        return *ref;
    }
    // A body that is empty, not JSON or not an object becomes an empty object, so the lookups
    // below find nothing in it and the search goes on instead of failing the upload.
    const Json response = [&] {
        auto parsed = parseJson(body.toStdString());
        return (parsed && parsed->is_object()) ? *parsed : Json(Json::object());
    }();
    if (auto ref = firstText(response, {"fileURL", "fileUrl", "downloadURL", "downloadUrl", "cdnURL", "cdnUrl", "url",
                                        "fileID", "fileId"})) {
        return *ref;
    }
    // A plain "url" may be the upload address itself, which would be useless as a reference, so it
    // counts only when it differs from that address and its host does not look like an upload
    // host.
    if (auto url = firstText(payload, {"url"}); url && *url != options.uploadUrl && !looksLikeUploadEndpoint(*url)) {
        return *url;
    }
    std::optional<QString> key = firstText(response, {"key"});
    if (!key) {
        if (auto it = options.formData.find(QStringLiteral("key")); it != options.formData.end() && !it->second.isEmpty()) {
            key = it->second;
        }
    }
    if (!key) key = firstText(payload, {"key", "cloudPath"});
    // The storage's own key wins over the one sent in the form, then comes the payload's, and the
    // path asked for at the start is the last resort.
    const QString k = key.value_or(cloudPath);
    if (auto domain = firstText(payload, {"domain", "cdnDomain", "bucketDomain", "downloadDomain", "host"})) {
        QString d = *domain;
        while (d.endsWith(u'/')) d.chop(1);
        // The domain has lost its trailing slashes by now, so "host//" and "public/a.png" join as
        // "host/public/a.png".
        return d + u'/' + k;
    }
    return k;
}

[[noreturn]] void failApi(Json code, const QString& message) {
    throwApiError(ApiException(std::move(code), message));
}

// Counts keys after normalisation, since the download map holds one path per normalised key.
// "pet_head" and "headpat" give one key for two artifacts, so such an order is refused before
// anything is downloaded.
void checkArtifactSet(const QList<GeneratedArtifact>& artifacts) {
    QSet<QString> keys;
    for (const GeneratedArtifact& a : artifacts) {
        keys.insert(normalizeActionKey(a.actionKey));
    }
    if (artifacts.isEmpty() || keys.size() != artifacts.size()) {
        failApi(Json("INVALID_ASSETS"), QStringLiteral("生成产物为空或包含重复动作"));
    }
}

// Merges the top level only: a nested object in `top` replaces the one in `base` whole, and a null
// in `top` overwrites as well. A `top` that is not an object changes nothing.
Json overlay(Json base, const Json& top) {
    if (!base.is_object()) base = Json::object();
    if (top.is_object()) {
        for (const auto& [key, value] : top.items()) base[key] = value;
    }
    return base;
}
} // namespace

// Two names are mapped, matched by exact case, and all others pass through unchanged. Applying it
// twice gives the same result as once.
QString normalizeActionKey(const QString& key) {
    if (key == u"pet_head") return QStringLiteral("headpat");
    if (key == u"handshake") return QStringLiteral("shake");
    return key;
}

// Answers the message to show, or nothing when the photo can be used. The checks go from cheap to
// costly, and each return relies on the ones before it.
std::optional<QString> pickedPhotoProblem(const QString& path) {
    const QFileInfo info(path);
    const QString name = QStringLiteral("“") + info.fileName() + QStringLiteral("”");
    if (!info.isFile() || !info.isReadable()) return QStringLiteral("无法读取") + name + QStringLiteral("，请重新选择");
    if (info.size() == 0) return name + QStringLiteral("是空文件，请重新选择");
    // The size first: a huge file is refused without reading any of it.
    if (info.size() > kMaxPhotoBytes) return name + QStringLiteral("超过 10 MB，单张图片不能超过 10 MB");
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true); // what the bytes are, whatever the name says
    const QByteArray format = reader.canRead() ? reader.format() : QByteArray();
    // The size comes from the reader without decoding the whole picture, so a photo with a
    // readable header passes even if its pixel data is damaged further on.
    const QSize size = format.isEmpty() ? QSize() : reader.size();
    if ((format != "jpeg" && format != "png" && format != "webp") || !size.isValid() || size.isEmpty()) {
        return name + QStringLiteral("不是可以识别的 JPG 或 PNG 图片，请重新选择");
    }
    return std::nullopt;
}

PetCreationService::PetCreationService(UniCloudClient& cloud, QString supportDirectory, QString assetCdnHost,
                                       Limits limits)
    : m_cloud(cloud), m_supportDirectory(std::move(supportDirectory)), m_assetCdnHost(std::move(assetCdnHost)),
      m_limits(limits), m_network(std::make_unique<QNetworkAccessManager>()) {}

PetCreationService::~PetCreationService() = default;

std::unique_ptr<PetCreationService> PetCreationService::makeDefault() {
    return std::make_unique<PetCreationService>(UniCloudClient::instance(), applicationSupportDirectory(),
                                                DeploymentSettings::current().assetCdnHost);
}

// Serves both sides of the upload: first on the draft's mix of local files and references, then on
// the references that came back. Web addresses and object keys skip the file checks and add
// nothing to the total size.
void PetCreationService::checkImageReferences(const QStringList& references) const {
    if (references.isEmpty() || references.size() > 4) {
        throw invalidImage(QStringLiteral("请选择 1–4 张宠物图片"));
    }
    qint64 total = 0;
    for (const QString& ref : references) {
        if (isWebAddress(ref)) {
            const QUrl url(ref);
            const QString host = url.host().toLower();
            // The configured host may carry a port, so the address is compared both without and
            // with its own: port 8443 on the right host matches a setting of either "host" or
            // "host:8443".
            const QString hostPort = url.port() >= 0 ? host + u':' + QString::number(url.port()) : host;
            const QString wanted = m_assetCdnHost.toLower();
            if (url.scheme().toLower() != u"https" || (host != wanted && hostPort != wanted)) {
                throw invalidImage(QStringLiteral("图片必须使用 ") + m_assetCdnHost + QStringLiteral(" 的 HTTPS 地址"));
            }
            continue;
        }
        if (isObjectKey(ref)) {
            continue;
        }
        const QString lower = ref.toLower();
        if (!lower.endsWith(u".jpg") && !lower.endsWith(u".jpeg") && !lower.endsWith(u".png") &&
            !lower.endsWith(u".webp")) {
            throw invalidImage(QStringLiteral("仅支持 JPEG、PNG、WebP 图片"));
        }
        const QFileInfo info(ref);
        if (!info.isFile()) {
            throw invalidImage(QStringLiteral("待上传图片不存在: ") + ref);
        }
        if (info.size() > kMaxImageBytes) {
            throw invalidImage(QStringLiteral("单张图片不能超过 10 MB"));
        }
        total += info.size();
        // A total equal to the limit passes: three files of 10 MiB make exactly 30 MiB and are
        // accepted, and one more byte is refused.
        if (total > kMaxTotalImageBytes) {
            throw invalidImage(QStringLiteral("图片总大小不能超过 30 MB"));
        }
    }
}

// Works on its own copy of the pet and uploads one image at a time, so the references keep the
// order of the photos. The first failure ends the whole call by exception, and the caller gets no
// half-filled pet.
QCoro::Task<Pet> PetCreationService::uploadDraftImages(Pet pet) {
    checkImageReferences(pet.uploadedImagePaths);
    debugLog(QStringLiteral("[PetCreationService] createPet images=") + QString::number(pet.uploadedImagePaths.size()) +
             QStringLiteral(" avatar=") + (pet.avatarPath ? QStringLiteral("true") : QStringLiteral("false")));
    std::optional<QString> avatar;
    if (pet.avatarPath) {
        avatar = co_await uploadImage(*pet.avatarPath, QStringLiteral("avatar"));
    }
    QStringList references;
    for (const QString& path : pet.uploadedImagePaths) {
        references.append(co_await uploadImage(path, QStringLiteral("pet-image")));
    }
    // What the storage answered has to meet the same rules as the user's input, so a web address
    // on another host or without HTTPS is caught here, before it gets into the pet.
    checkImageReferences(references);
    Pet result = pet;
    result.avatarPath = avatar;
    result.uploadedImagePaths = references;
    co_return result;
}

// A web address or object key comes back unchanged without any request, so an image that was
// already uploaded is not sent again. For a local file it asks the cloud for upload options, posts
// the file as a form and works out its reference.
QCoro::Task<QString> PetCreationService::uploadImage(QString path, QString purpose) {
    if (isWebAddress(path) || isObjectKey(path)) {
        co_return path;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        failApi(Json(-1), QStringLiteral("待上传图片不存在: ") + path);
    }
    const QString fileName = lastNamePart(path, QStringLiteral("image"));
    // The time in front keeps files of the same name apart: "my cat.png" uploaded as avatar at
    // 1000 ms becomes "public/pets/avatar/1000-my_cat.png".
    const QString cloudPath = QStringLiteral("public/pets/") + purpose + u'/' +
                              QString::number(appClock().nowMs()) + u'-' + keySafe(fileName);
    debugLog(QStringLiteral("[PetCreationService] request upload options ") + cloudPath);
    Json data = Json::object();
    data["cloudPath"] = toStd(cloudPath);
    data["filename"] = toStd(fileName);
    data["fileName"] = toStd(fileName);
    data["fileType"] = "image";
    data["contentType"] = toStd(contentTypeFor(fileName));
    data["size"] = info.size();
    const Json answer = co_await m_cloud.call(QStringLiteral("user/pub/getUploadFileOptionsForExtStorage"),
                                              RequestAuthPolicy::optional, data);
    const Json payload = payloadOf(answer);
    const UploadFileOptions options = readUploadOptions(payload);
    // Tested before the file is opened, so nothing of the photo is sent to an address that is
    // refused.
    if (!isAllowedRemoteAddress(options.uploadUrl)) {
        failApi(Json(-1), QStringLiteral("上传地址不安全（须为 HTTPS），已停止上传"));
    }
    debugLog(QStringLiteral("[PetCreationService] upload to ") + withoutQuery(options.uploadUrl));

    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        failApi(Json(-1), QStringLiteral("待上传图片不存在: ") + path);
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // From here the form owns the file, and further down the reply owns the form, so every later
    // exit, exceptions included, frees all three through the reply. Until this line the file has
    // to be deleted by hand.
    file->setParent(multi);
    for (const auto& [name, value] : options.formData) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(options.fileField, keySafe(fileName)));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, contentTypeFor(fileName));
    // The device is read while the request is being sent, not copied here, so the file must stay
    // open until the reply is done.
    filePart.setBodyDevice(file);
    multi->append(filePart);

    QNetworkRequest request{QUrl(options.uploadUrl)};
    for (const auto& [name, value] : options.headers) {
        if (name.compare(u"content-type", Qt::CaseInsensitive) == 0) continue; // the multipart boundary decides
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    std::unique_ptr<QNetworkReply> reply(m_network->post(request, multi));
    multi->setParent(reply.get());
    ReplyBodyBuffer uploadAnswer(*reply, kMaxUploadAnswerBytes);
    const bool finished = co_await waitForFinished(*reply, m_limits.uploadTimeout);
    // Comes before the timeout check, so an answer over the limit is reported as too large even
    // when the wait did not see the reply finish.
    if (uploadAnswer.exceeded()) {
        throwApiError(ApiException::network(QStringLiteral("七牛上传失败: 响应内容过大（") +
                                            byteLimitText(kMaxUploadAnswerBytes) + u'）'));
    }
    if (!finished) {
        reply->abort();
        throwApiError(ApiException::network(QStringLiteral("七牛上传超时")));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that no HTTP answer arrived, and then the reply's own error text is the best
    // explanation. When there is a status, the range check below reports it instead.
    if (status == 0 && reply->error() != QNetworkReply::NoError) {
        throwApiError(ApiException::network(QStringLiteral("七牛上传失败: ") + reply->errorString()));
    }
    if (status < 200 || status > 299) {
        throwApiError(ApiException::network(QStringLiteral("七牛上传失败: HTTP ") + QString::number(status), status));
    }
    const QByteArray body = uploadAnswer.take();
    const QString reference = referenceAfterUpload(payload, options, body, cloudPath);
    debugLog(QStringLiteral("[PetCreationService] uploaded ") + cloudPath + QStringLiteral(" -> ") + withoutQuery(reference));
    co_return reference;
}

// Returns the local path of each artifact by normalised key. The first failure throws, but files
// already saved stay in the folder, so a second call with the same order can pick up those with a
// declared size without downloading them again.
QCoro::Task<AssetPathMap> PetCreationService::downloadArtifacts(PetOrder order) {
    checkArtifactSet(order.artifacts);
    const QString folder = m_supportDirectory + QStringLiteral("/pets/") + safePathPiece(order.petId) + u'/' +
                           safePathPiece(order.orderId);
    if (!QDir().mkpath(folder)) {
        failApi(Json(-1), QStringLiteral("无法创建宠物资源目录"));
    }
    AssetPathMap paths;
    for (const GeneratedArtifact& artifact : order.artifacts) {
        const QString key = normalizeActionKey(artifact.actionKey);
        const QString filePath = folder + u'/' + safePathPiece(key) + u'-' +
                                 safePathPiece(lastNamePart(artifact.fileName, QStringLiteral("artifact.bin")));
        const QString partPath = filePath + QStringLiteral(".part");
        // Removes what an interrupted attempt left, so that old bytes can't mix with the new
        // download.
        QFile::remove(partPath);
        const QFileInfo existing(filePath);
        // A file is reused only when the order declares a size and it matches; without one the
        // artifact is downloaded each time. This comes before the expiry check, so an order whose
        // files are all here still succeeds after its addresses have lapsed.
        if (existing.isFile() && artifact.size && existing.size() == *artifact.size) {
            paths[key] = filePath;
            continue;
        }
        // With an expiry at 100000 ms the address is refused from 70000 ms on. Zero or a negative
        // value means no known expiry, and the download is simply tried.
        if (artifact.expiresAt > 0 && appClock().nowMs() + kExpiryMarginMs >= artifact.expiresAt) {
            failApi(Json("SIGNED_URL_FAILED"), QStringLiteral("资源地址已过期，请刷新后重试"));
        }
        const StreamedDownload got =
            co_await streamToFile(*m_network, artifact.url, partPath, m_limits.download, artifact.size);
        // The cases other than ok end in an exception, so the code after the switch runs only for
        // a download that went through.
        switch (got.outcome) {
        case StreamedDownload::Outcome::ok:
            break;
        case StreamedDownload::Outcome::refusedAddress:
            failApi(Json(-1), QStringLiteral("资源地址不安全（须为 HTTPS），已拒绝下载: ") + artifact.actionKey);
        case StreamedDownload::Outcome::timedOut:
            throwApiError(ApiException::network(QStringLiteral("下载生成产物超时: ") + artifact.actionKey));
        case StreamedDownload::Outcome::transportFailed:
            throwApiError(ApiException::network(QStringLiteral("下载生成产物失败: ") + artifact.actionKey +
                                                QStringLiteral(": ") + got.errorText));
        case StreamedDownload::Outcome::badStatus:
            // A refusal by the server gets the same code as an address past its time, so the
            // caller can answer both by fetching fresh addresses.
            if (got.httpStatus == 401 || got.httpStatus == 403) {
                failApi(Json("SIGNED_URL_FAILED"), QStringLiteral("资源地址已失效，请刷新后重试"));
            }
            throwApiError(ApiException::network(
                QStringLiteral("下载生成产物失败: HTTP ") + QString::number(got.httpStatus), got.httpStatus));
        }
        // Checked while the bytes are still in the part file, so a file of the wrong length does
        // not get the final name, where the next call would look for it.
        if (artifact.size && got.bytesWritten != *artifact.size) {
            QFile::remove(partPath);
            failApi(Json(-1), QStringLiteral("生成产物大小校验失败: ") + artifact.actionKey);
        }
        if (!commitPartFile(partPath, filePath)) {
            failApi(Json(-1), QStringLiteral("保存生成产物失败: ") + artifact.actionKey);
        }
        paths[key] = filePath;
    }
    co_return paths;
}

// Builds the snapshot once all clips are on disk; a failed download leaves before any of the JSON
// is put together. The draft, stats and leveling passed in serve as the base for fields the order
// does not give.
QCoro::Task<PetCreationSnapshot> PetCreationService::materializeCompletedOrder(PetOrder order, Pet draft,
                                                                               PetStats stats,
                                                                               LevelingState leveling) {
    if (order.status != PetOrderStatus::completed) {
        failApi(Json(-1), QStringLiteral("订单尚未生成完成，不能下载产物"));
    }
    const AssetPathMap assets = co_await downloadArtifacts(order);
    const Json draftJson = draft.toJson();
    Json petJson = overlay(draftJson, order.pet);
    // These fields are set after the overlay, so the order's own id, version, date and local clip
    // paths win over whatever its pet object or the draft holds.
    petJson["id"] = toStd(order.petId);
    petJson["version"] = toStd(petVersionName(order.version));
    // An order without a completion time takes its creation time instead.
    petJson["acquiredAt"] = order.completedAt >= 1 ? order.completedAt : order.createdAt;
    Json assetJson = Json::object();
    for (const auto& [key, path] : assets) assetJson[toStd(key)] = toStd(path);
    petJson["generatedAssetPaths"] = assetJson;
    Json merged = overlay(draftJson, petJson);
    const QString id = firstText(petJson, {"id", "_id", "petId"}).value_or(QString());
    // "draft" is refused as an id, so that a pet not yet given one by the server can't pass for a
    // finished pet.
    if (id.isEmpty() || id == u"draft") {
        failApi(Json(-1), QStringLiteral("订单未返回有效宠物 id"));
    }
    merged["id"] = toStd(id);
    // Stats and leveling are merged the same way: a field in the order replaces the current one,
    // and a field it lacks keeps its value. Leveling is then normalised for the order's version,
    // after the merge, so that the order's values are covered too.
    PetCreationSnapshot snapshot{Pet::fromJson(merged), PetStats::fromJson(overlay(stats.toJson(), order.stats)),
                                 LevelingState::fromJson(overlay(leveling.toJson(), order.leveling))
                                     .normalizedFor(order.version)};
    co_return snapshot;
}

} // namespace tamora
