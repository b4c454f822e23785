/*
 * Tells whether clip files can be played by decoding their first picture. The path's suffix picks
 * the route: videos go through ClipDecoder, anything else through QImageReader. The batch check
 * runs the single check on each path within one pool job and hands the failures back through a
 * future.
 */
#include "media/clip_check.h"

#include "media/clip_decoder.h"

#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace tamora {

PetAssetFormat clipKindForPath(const QString& path) {
    if (path.endsWith(QStringLiteral(".webp"), Qt::CaseInsensitive)) return PetAssetFormat::webp;
    if (path.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ||
        path.endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive)) {
        return PetAssetFormat::video;
    }
    return PetAssetFormat::gif;
}

bool isPlayableClip(const QString& path, QString* why) {
    auto refused = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const QFileInfo info(path);
    if (!info.isFile()) return refused(QStringLiteral("missing"));
    if (info.size() == 0) return refused(QStringLiteral("empty"));
    if (clipKindForPath(path) == PetAssetFormat::video) {
        try {
            const std::unique_ptr<ClipDecoder> decoder = ClipDecoder::open(path);
            // Decoding is proof enough, so the conversion to an image is skipped.
            if (!decoder->next(false)) return refused(QStringLiteral("no picture"));
        } catch (const ClipDecoderUnavailable&) {
            return true; // nothing here can tell; the player reports it
        } catch (const ClipDecodeError& e) {
            return refused(QString::fromUtf8(e.what()));
        }
        return true;
    }
    QImageReader reader(path);
    // The content picks the image format, so a GIF named .webp still passes.
    reader.setDecideFormatFromContent(true);
    if (reader.read().isNull()) return refused(reader.errorString());
    return true;
}

QCoro::Task<QSet<QString>> unplayableClips(QStringList paths) {
    // Shared because QPromise is move-only, while the pool's std::function needs a copyable job.
    auto promise = std::make_shared<QPromise<QSet<QString>>>();
    QFuture<QSet<QString>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, paths] {
        QSet<QString> broken;
        for (const QString& path : paths) {
            if (!isPlayableClip(path)) broken.insert(path);
        }
        promise->addResult(broken);
        promise->finish();
    });
    co_return co_await future;
}

} // namespace tamora
