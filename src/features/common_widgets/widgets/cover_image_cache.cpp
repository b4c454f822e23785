/*
 * Loads cover pictures in stages: memory, disk, network, then a decode on a worker thread.
 * `request` records who wants what under the file key, `startFetch` takes the bytes from disk or
 * the network, and `decode` turns them into one pixmap per wanted size and announces the result.
 * The maps and sets of pending and failed work have no lock, because they are touched only on the
 * object's own thread; the worker sees just the copies it captured. File keys identify bytes,
 * while memory keys identify one finished picture of them.
 */
#include "features/common_widgets/widgets/cover_image_cache.h"

#include "base/log.h"
#include "core/network/declared_length.h"
#include "core/network/reply_body.h"
#include "media/chroma_key.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <cmath>

namespace tamora {

namespace {
constexpr int kMemoryBudgetKb = 24 * 1024;       // decoded pixmaps kept in memory
constexpr qint64 kDiskBudgetBytes = 64LL << 20;  // files kept on disk
constexpr int kTransferTimeoutMs = 30'000;
// A cover is a still picture of one pet: a few hundred kilobytes, a few megabytes at most.
constexpr qint64 kMaxCoverBytes = 8LL << 20;

// Decoded at the size it is drawn (box × pixel ratio), centre-cropped for `crop`, keyed, cut to
// `mask`.
QImage decodeFor(const QByteArray& bytes, QSize box, CoverFit fit, qreal dpr, const CoverMask& mask) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so that a large picture can be shrunk while it is
    // read. If the format can't tell its size, the picture is read whole and scaled further down.
    const QSize source = reader.size();
    const QSize target(std::max(1, static_cast<int>(std::lround(box.width() * dpr))),
                       std::max(1, static_cast<int>(std::lround(box.height() * dpr))));
    if (source.isValid() && !source.isEmpty()) {
        const double sx = static_cast<double>(target.width()) / source.width();
        const double sy = static_cast<double>(target.height()) / source.height();
        // Take a 1000×500 source and a 100×100 box at ratio 2, so a 200×200 target: sx is 0.2 and
        // sy is 0.4. Crop uses 0.4 and reads 400×200, from which the middle 200 columns are cut;
        // fit uses 0.2 and reads 200×100.
        const double scale = fit == CoverFit::crop ? std::max(sx, sy) : std::min(sx, sy);
        if (scale < 1.0) {
            reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
                                       std::max(1, static_cast<int>(std::lround(source.height() * scale)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Settles the exact size whatever the reader returned: it enlarges small sources, which were
    // not scaled above, and corrects rounding.
    const QSize scaled = image.size().scaled(target, fit == CoverFit::crop ? Qt::KeepAspectRatioByExpanding
                                                                           : Qt::KeepAspectRatio);
    if (scaled != image.size()) image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fit == CoverFit::crop && image.size() != target) {
        image = image.copy((image.width() - target.width()) / 2, (image.height() - target.height()) / 2,
                           target.width(), target.height());
    }
    // Keying comes after scaling and cropping, so it only works on pixels that will be drawn. The
    // pixel ratio is set before the mask is cut because `cutToMask` takes the image as spanning
    // its box.
    image = keyFrame(image, ChromaKeyer::shared());
    image.setDevicePixelRatio(dpr);
    cutToMask(image, mask);
    return image;
}
} // namespace

CoverImageCache& CoverImageCache::instance() {
    // Allocated once and never deleted, so the destructor does not run for this instance at exit.
    static auto* cache = new CoverImageCache(
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("covers")));
    return *cache;
}

CoverImageCache::CoverImageCache(const QString& diskFolder, QObject* parent)
    : QObject(parent), m_network(std::make_unique<QNetworkAccessManager>()), m_pixmaps(kMemoryBudgetKb) {
    // The manager is only the parent here; the disk cache is not installed as its cache. Lookups
    // and inserts are done by hand, which lets files be kept under the address without its query.
    m_disk = new QNetworkDiskCache(m_network.get());
    m_disk->setCacheDirectory(diskFolder);
    m_disk->setMaximumCacheSize(kDiskBudgetBytes);
    m_network->setTransferTimeout(kTransferTimeoutMs);
    // One thread means decodes run one after another, in the order they were started.
    m_pool.setMaxThreadCount(1);
}

CoverImageCache::~CoverImageCache() {
    m_pool.waitForDone(); // decodes post back to this object
    for (const Fetch& fetch : std::as_const(m_fetches)) {
        if (fetch.reply) {
            // Disconnecting must come first: `abort` emits `finished` at once, and
            // `onReplyFinished` would then erase from `m_fetches` while this loop walks it.
            fetch.reply->disconnect(this);
            fetch.reply->abort();
        }
    }
}

QString CoverImageCache::fileKey(const QString& url) {
    // For example, "a/cat.png?sig=1" and "a/cat.png?sig=2" both become "a/cat.png" and share one
    // file.
    return QUrl(url.trimmed()).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString CoverImageCache::memoryKey(const QString& fileKey, QSize box, CoverFit fit, qreal dpr, const CoverMask& mask) {
    // A 100×80 crop at ratio 2 without a mask gives the file key followed by "|100x80|c@2|m0/0".
    // Anything that changes the drawn pixels has to be part of this key, or one view would be
    // given another's picture.
    return fileKey + QLatin1Char('|') + QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height()) +
           (fit == CoverFit::crop ? QStringLiteral("|c@") : QStringLiteral("|f@")) + QString::number(dpr) +
           QStringLiteral("|m") + QString::number(static_cast<int>(mask.kind)) + QLatin1Char('/') +
           QString::number(mask.radius);
}

std::optional<QPixmap> CoverImageCache::find(const QString& url, QSize box, CoverFit fit, qreal dpr,
                                             CoverMask mask) const {
    // The lookup also marks the entry as recently used. A copy is returned, so a later eviction
    // does not affect the caller.
    if (const QPixmap* pixmap = m_pixmaps.object(memoryKey(fileKey(url), box, fit, dpr, mask))) return *pixmap;
    return std::nullopt;
}

void CoverImageCache::request(const QString& url, QSize box, CoverFit fit, qreal dpr, CoverMask mask) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty() || box.isEmpty() || m_failedUrls.contains(trimmed)) return;
    const QString key = fileKey(trimmed);
    const Want wanted{trimmed, box, fit, dpr, mask};
    const QString mkey = memoryKey(key, wanted);
    if (m_pixmaps.contains(mkey) || m_decoding.contains(mkey)) return;
    auto it = m_fetches.find(key);
    if (it != m_fetches.end()) {
        for (const Want& want : std::as_const(it->wants)) {
            // Only an exact repeat is dropped. The same picture wanted under a differently signed
            // address is kept, since signals are sent per address.
            if (want.url == trimmed && memoryKey(key, want) == mkey) return;
        }
        it->wants.append(wanted);
        return;
    }
    // The entry must hold its first want before `startFetch` runs, which reads the address to
    // fetch from it.
    m_fetches.insert(key, Fetch{nullptr, nullptr, {wanted}});
    startFetch(key);
}

void CoverImageCache::startFetch(const QString& key) {
    Fetch& fetch = m_fetches[key];
    // A file already on disk is decoded from there, whatever its address is signed with now.
    if (std::unique_ptr<QIODevice> stored{m_disk->data(QUrl(key))}) {
        const QByteArray bytes = stored->readAll();
        // Copied out because removing the entry destroys the list that `fetch` refers to.
        const QList<Want> wants = fetch.wants;
        m_fetches.remove(key);
        decode(key, bytes, wants);
        return;
    }
    // The network gets the full address with its query, while storage uses the bare key. Wants
    // that join later rely on this first address.
    QNetworkRequest request{QUrl(fetch.wants.first().url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false); // filed below, under its key
    QNetworkReply* reply = m_network->get(request);
    fetch.reply = reply;
    fetch.body = std::make_shared<ReplyBodyBuffer>(*reply, kMaxCoverBytes);
    ++m_networkFetches;
    connect(reply, &QNetworkReply::finished, this, [this, key, reply] { onReplyFinished(key, reply); });
}

void CoverImageCache::onReplyFinished(const QString& key, QNetworkReply* reply) {
    reply->deleteLater();
    auto it = m_fetches.find(key);
    // Ignores a reply that no longer belongs to the entry under its key.
    if (it == m_fetches.end() || it->reply != reply) return;
    const QList<Want> wants = it->wants;
    const std::shared_ptr<ReplyBodyBuffer> body = it->body;
    // The entry goes before the outcome is handled, so a later request for this file starts anew
    // instead of joining a finished fetch.
    m_fetches.erase(it);
    if (body->exceeded()) {
        debugLog(QStringLiteral("[CoverImageCache] fetch error: cover ") + byteLimitText(kMaxCoverBytes) +
                 QStringLiteral("，已停止接收"));
        fail(wants);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without an HTTP status reads as 0 and so counts as failed.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        debugLog(QStringLiteral("[CoverImageCache] fetch error: ") +
                 (reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                           : QStringLiteral("HTTP ") + QString::number(status)));
        fail(wants);
        return;
    }
    const QByteArray bytes = body->take();
    // A negative declared length means there is nothing to compare with, and the body is accepted
    // as it is.
    if (const qint64 declared = declaredBodyLength(*reply); declared >= 0 && declared != bytes.size()) {
        // Cut short though reported finished: not filed, so the next request fetches it again.
        debugLog(QStringLiteral("[CoverImageCache] fetch error: %1 of %2 bytes").arg(bytes.size()).arg(declared));
        fail(wants);
        return;
    }
    QNetworkCacheMetaData meta;
    meta.setUrl(QUrl(key));
    meta.setSaveToDisk(true);
    // A null device only means the file can't be stored; the cover is still decoded and shown.
    if (QIODevice* out = m_disk->prepare(meta)) {
        out->write(bytes);
        m_disk->insert(out);
    }
    decode(key, bytes, wants);
}

void CoverImageCache::decode(const QString& key, const QByteArray& bytes, QList<Want> wants) {
    // Marked before the job starts, so that a repaint asking again in the meantime does not queue
    // the same decode.
    for (const Want& want : std::as_const(wants)) m_decoding.insert(memoryKey(key, want));
    m_pool.start([this, key, bytes, wants] {
        QList<QImage> images;
        images.reserve(wants.size());
        for (const Want& want : wants) images.append(decodeFor(bytes, want.box, want.fit, want.dpr, want.mask));
        // Results go back to the object's thread, where pixmaps may be created and the caches
        // changed. Being queued, `loaded` is not emitted from inside `request`, even for a file
        // found on disk.
        QMetaObject::invokeMethod(this, [this, key, wants, images] {
            QList<Want> failures;
            QSet<QString> announced;
            for (qsizetype i = 0; i < wants.size(); ++i) {
                const Want& want = wants[i];
                const QString mkey = memoryKey(key, want);
                m_decoding.remove(mkey);
                if (images[i].isNull()) {
                    failures.append(want);
                    continue;
                }
                auto* pixmap = new QPixmap(QPixmap::fromImage(images[i]));
                // Cost is in kilobytes to match the budget, and at least 1 so that tiny pictures
                // still count. A 200×200 picture at four bytes a pixel is 160000 bytes and costs
                // 156.
                const int costKb = std::max(1, static_cast<int>(images[i].sizeInBytes() / 1024));
                m_pixmaps.insert(mkey, pixmap, costKb);
                // An address wanted in several sizes is announced once.
                if (!announced.contains(want.url)) {
                    announced.insert(want.url);
                    Q_EMIT loaded(want.url);
                }
            }
            if (!failures.isEmpty()) {
                debugLog(QStringLiteral("[CoverImageCache] decode error: not an image"));
                m_disk->remove(QUrl(key)); // a broken file must not be served again
                fail(failures);
            }
        }, Qt::QueuedConnection);
    });
}

void CoverImageCache::fail(const QList<Want>& wants) {
    QSet<QString> urls;
    for (const Want& want : wants) urls.insert(want.url);
    // The addresses are marked at once but signalled later, so a request made in between already
    // returns early. The set gives one signal per address, however many sizes were wanted.
    for (const QString& url : std::as_const(urls)) m_failedUrls.insert(url);
    QMetaObject::invokeMethod(this, [this, urls] {
        for (const QString& url : urls) Q_EMIT failed(url);
    }, Qt::QueuedConnection);
}

} // namespace tamora
