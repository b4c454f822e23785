#include "media/preview_clip_loader.h"

#include "core/network/clip_download.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace tamora {

namespace {
// Downloads are bounded like every clip download of the app.
const DownloadLimits kDownloadLimits;
// Decoding the first picture of a short local clip; a file that neither fails nor shows a picture
// by then is treated as unplayable.
constexpr std::chrono::milliseconds kFirstPictureTimeout = std::chrono::seconds(20);

// Ends the wait for a clip's first picture: the picture, or the player's failure.
class FirstPicture final : public QObject {
    Q_OBJECT
public:
    std::optional<QString> failure;
    void onFailed(const QString& error) {
        failure = error;
        Q_EMIT settled();
    }
Q_SIGNALS:
    void settled();
};

[[noreturn]] void fail(const QString& message) {
    throw PreviewClipError(message);
}

QString outcomeText(const StreamedDownload& got) {
    switch (got.outcome) {
    case StreamedDownload::Outcome::ok: return QStringLiteral("ok");
    case StreamedDownload::Outcome::refusedAddress: return QStringLiteral("address refused");
    case StreamedDownload::Outcome::timedOut: return QStringLiteral("timed out");
    case StreamedDownload::Outcome::transportFailed: return got.errorText;
    case StreamedDownload::Outcome::badStatus: return QStringLiteral("HTTP ") + QString::number(got.httpStatus);
    }
    return {};
}
} // namespace

QString PreviewClipLoader::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/preview_clips");
}

PreviewClipLoader& PreviewClipLoader::shared() {
    static QPointer<PreviewClipLoader> instance;
    if (!instance) instance = new PreviewClipLoader(defaultFolder(), QCoreApplication::instance());
    return *instance;
}

PreviewClipLoader::PreviewClipLoader(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_network(std::make_unique<QNetworkAccessManager>()) {}

PreviewClipLoader::~PreviewClipLoader() = default;

QString PreviewClipLoader::cachedPathFor(const QString& url, std::optional<qint64> size) const {
    const QUrl parsed(url);
    // The signed query changes with every signing; the file behind it does not.
    const QString identity = parsed.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString() + u'|' +
                             (size ? QString::number(*size) : QString());
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    QString suffix = QFileInfo(parsed.path()).suffix().toLower();
    if (suffix.isEmpty() || suffix.size() > 5) suffix = QStringLiteral("mp4");
    return m_folder + u'/' + QString::fromLatin1(digest) + u'.' + safePathPiece(suffix);
}

QCoro::Task<QString> PreviewClipLoader::fetch(QString url, std::optional<qint64> size) {
    const QString finalPath = cachedPathFor(url, size);
    const QFileInfo existing(finalPath);
    if (existing.isFile() && existing.size() > 0 && (!size || existing.size() == *size)) {
        co_return finalPath;
    }
    if (!QDir().mkpath(m_folder)) fail(QStringLiteral("cannot create ") + m_folder);
    // A part file of this fetch's own: two fetches of one clip never write into the same file.
    const QString part = finalPath + u'.' + QString::number(++m_partCounter) + QStringLiteral(".part");
    QPointer<PreviewClipLoader> self(this);
    const StreamedDownload got = co_await streamToFile(*m_network, url, part, kDownloadLimits, size);
    if (got.outcome != StreamedDownload::Outcome::ok) {
        QFile::remove(part);
        fail(QStringLiteral("download failed: ") + outcomeText(got));
    }
    if ((size && got.bytesWritten != *size) || got.bytesWritten == 0) {
        QFile::remove(part);
        fail(QStringLiteral("download incomplete: ") + QString::number(got.bytesWritten) + QStringLiteral(" bytes"));
    }
    if (!commitPartFile(part, finalPath)) fail(QStringLiteral("cannot store ") + finalPath);
    co_return finalPath;
}

QCoro::Task<std::unique_ptr<KeyedClipPlayer>> PreviewClipLoader::open(QString url, std::optional<qint64> size, int side,
                                                                     bool play) {
    const QString file = co_await fetch(url, size);
    auto player = std::make_unique<KeyedClipPlayer>();
    FirstPicture first;
    QObject::connect(player.get(), &KeyedClipPlayer::failed, &first, &FirstPicture::onFailed);
    QObject::connect(player.get(), &KeyedClipPlayer::frameChanged, &first, &FirstPicture::settled);
    player->setSource(file, side, true);
    if (!play) player->pause();
    if (!player->hasFrame() && !first.failure) {
        const auto came = co_await qCoro(&first, &FirstPicture::settled, kFirstPictureTimeout);
        if (!came && !player->hasFrame() && !first.failure) first.failure = QStringLiteral("no picture");
    }
    const std::optional<QString> failure = first.failure;
    if (failure) {
        const QString error = *failure;
        // A file that cannot be played is not kept: the next fetch downloads it again.
        QFile::remove(file);
        fail(error);
    }
    co_return player;
}

} // namespace tamora

#include "preview_clip_loader.moc"
