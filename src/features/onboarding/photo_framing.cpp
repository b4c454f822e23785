/*
 * Holds the arithmetic of a crop frame on a photo and the background work of reading a preview and
 * writing the crop. Frames pass through clamped() before and after a drag and once more before the
 * pixels are copied. Both coroutines hand a lambda to offThread() and await its future; the
 * lambdas capture copies, so they do not depend on the caller's variables. A failed write comes
 * back as text and becomes an exception only after the await.
 */
#include "features/onboarding/photo_framing.h"

#include "base/atomic_file.h"
#include "base/errors.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tamora::PhotoFraming {

int minimumSide(QSize photo) {
    const int shorter = std::min(photo.width(), photo.height());
    // A 1000 x 800 photo gives max(16, 40) = 40 and a 200 x 100 one gives 16; a photo only 10
    // pixels high gives 10, so the minimum never exceeds the photo.
    return std::min(shorter, std::max(16, shorter / 20));
}

int step(QSize photo) {
    return std::max(1, std::min(photo.width(), photo.height()) / 50);
}

QRect clamped(const QRect& frame, QSize photo) {
    const QRect whole(QPoint(0, 0), photo);
    if (frame.isEmpty() || photo.isEmpty()) return whole;
    const int least = minimumSide(photo);
    const int w = std::clamp(frame.width(), least, photo.width());
    const int h = std::clamp(frame.height(), least, photo.height());
    // The size is settled first because the largest allowed position depends on it: a frame 300
    // wide at x = 900 on a photo 1000 wide moves to x = 700.
    const int x = std::clamp(frame.x(), 0, photo.width() - w);
    const int y = std::clamp(frame.y(), 0, photo.height() - h);
    return {x, y, w, h};
}

QRect dragged(const QRect& from, unsigned edges, QPoint delta, QSize photo) {
    // Starting from a valid frame keeps the bounds below in order, as std::clamp requires: r -
    // least is never under 0 and l + least never beyond the width.
    const QRect start = clamped(from, photo);
    if (edges == Edge::all) return clamped(start.translated(delta), photo);
    const int least = minimumSide(photo);
    // Each moved side stays on the photo and at least the minimum away from its opposite side.
    int l = start.left(), t = start.top(), r = start.left() + start.width(), b = start.top() + start.height();
    // With r = 500 and a minimum of 40 the left side stops at 460. Here r and b lie one past the
    // last pixel, unlike QRect::right() and bottom().
    if (edges & Edge::left) l = std::clamp(l + delta.x(), 0, r - least);
    if (edges & Edge::right) r = std::clamp(r + delta.x(), l + least, photo.width());
    if (edges & Edge::top) t = std::clamp(t + delta.y(), 0, b - least);
    if (edges & Edge::bottom) b = std::clamp(b + delta.y(), t + least, photo.height());
    return clamped(QRect(l, t, r - l, b - t), photo);
}

bool coversWholePhoto(const QRect& frame, QSize photo) {
    return clamped(frame, photo) == QRect(QPoint(0, 0), photo);
}

QImage readUpright(const QString& path) {
    QImageReader reader(path);
    // Preview size and crop both come from this upright reading, so a frame drawn on one fits the
    // other.
    reader.setAutoTransform(true);
    return reader.read();
}

namespace {
// Runs `work` on Qt's thread pool; the future carries its result back.
template <typename T>
QFuture<T> offThread(std::function<T()> work) {
    // A QPromise cannot be copied, so the worker holds it through a shared pointer, which also
    // keeps it alive until the result is in.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Outcome of writeNow(): either the path or the error is filled, and an empty error means success.
struct Written {
    QString path;
    QString error;
};

QString freeName(const QDir& folder, const QString& base, const QString& ending) {
    // Counts up from the clock until the name is free: at clock value 1000, cat.png gives
    // cat_framed_1000.png, or cat_framed_1001.png if that exists.
    qint64 n = QDateTime::currentMSecsSinceEpoch();
    QString name;
    do {
        name = base + QStringLiteral("_framed_") + QString::number(n++) + ending;
    } while (folder.exists(name));
    return folder.filePath(name);
}

Written writeNow(const QString& source, const QRect& frame, const QString& folder) {
    const QImage photo = readUpright(source);
    if (photo.isNull()) return {{}, QStringLiteral("无法读取这张照片")};
    const QImage part = photo.copy(clamped(frame, photo.size()));
    const QFileInfo info(source);
    const QString suffix = info.suffix().toLower();
    // A source of another kind, such as .webp, is written as PNG.
    const bool jpeg = suffix == u"jpg" || suffix == u"jpeg";
    QDir().mkpath(folder);
    const QString target = freeName(QDir(folder), info.completeBaseName(), jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
    // Encoding goes to memory first, so an encoder failure leaves no file behind.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    if (jpeg) writer.setQuality(95);
    if (!writer.write(part)) return {{}, QStringLiteral("保存框选的照片失败：") + writer.errorString()};
    // Whole or not at all: a full disk must not leave a short photo to be uploaded.
    QString why;
    if (!writeFileAtomically(target, encoded, FileAccess::shared, &why)) {
        return {{}, QStringLiteral("保存框选的照片失败：") + why};
    }
    return {target, {}};
}

[[noreturn]] void writeFailed(const QString& message) {
    throw StateError(message);
}
} // namespace

QCoro::Task<Preview> readPreview(QString path, int maxSide) {
    // Started in a statement of its own: GCC 12 destroys a temporary that spans a co_await twice.
    QFuture<Preview> reading = offThread<Preview>([path, maxSide] {
        const QImage photo = readUpright(path);
        if (photo.isNull()) return Preview{};
        // A photo within the limit is not enlarged. With maxSide 1000 a 4000 x 3000 photo is shown
        // at 1000 x 750, while size stays 4000 x 3000.
        if (std::max(photo.width(), photo.height()) <= maxSide) return Preview{photo, photo.size()};
        return Preview{photo.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation), photo.size()};
    });
    const Preview preview = co_await reading;
    co_return preview;
}

QCoro::Task<QString> writeFramed(QString source, QRect frame, QString folder) {
    QFuture<Written> writing = offThread<Written>([source, frame, folder] { return writeNow(source, frame, folder); });
    const Written written = co_await writing;
    if (!written.error.isEmpty()) writeFailed(written.error);
    const QString path = written.path;
    co_return path;
}

} // namespace tamora::PhotoFraming
