#pragma once

#include "base/errors.h"
#include "media/keyed_clip_player.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tamora {

// A preview clip could not be fetched or played; the message is the detail of a debug line.
class PreviewClipError : public TamoraError {
public:
    using TamoraError::TamoraError;
};

// Fetches the clips shown on the preview pages into a cache folder and opens them in a keyed
// player. A clip is downloaded once: its file is named after the address without its signed
// query (and the stated size), so a re-signed address of the same clip plays from disk. Downloads
// go to a part file that is renamed only when complete; nothing half-written is ever played or kept.
class PreviewClipLoader final : public QObject {
    Q_OBJECT
public:
    // "<app cache folder>/preview_clips".
    static QString defaultFolder();

    // The app's loader, made on first use and owned by the application object, so its downloads
    // outlive the page that started them (a page may close while a clip is on its way).
    static PreviewClipLoader& shared();

    explicit PreviewClipLoader(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~PreviewClipLoader() override;

    // The local file of the clip at `url`. Throws PreviewClipError.
    QCoro::Task<QString> fetch(QString url, std::optional<qint64> size);

    // A player showing the clip's first picture, decoded for a `side` × `side` square (device
    // pixels), looping, playing when `play` else paused on that picture. Throws PreviewClipError.
    QCoro::Task<std::unique_ptr<KeyedClipPlayer>> open(QString url, std::optional<qint64> size, int side, bool play);

    // The file a clip at `url` is kept in.
    QString cachedPathFor(const QString& url, std::optional<qint64> size) const;

private:
    QString m_folder;
    std::unique_ptr<QNetworkAccessManager> m_network;
    quint64 m_partCounter = 0;
};

} // namespace tamora
