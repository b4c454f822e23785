#pragma once

#include "features/common_widgets/widgets/card_pictures.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace tamora {

class ReplyBodyBuffer;

// How a cover fills its box: `crop` scales it to cover the box and cuts the centre out (list
// thumbnails), `fit` scales it to lie inside the box (the detail stage).
enum class CoverFit { crop, fit };

// Pet covers for lists and previews. A cover's file is fetched over the network once and kept in
// a QNetworkDiskCache in "<cache folder>/covers", filed under its address without the query, so
// the same file behind a freshly signed address is still a hit; each (file, box, fit, pixel
// ratio, mask) is decoded at the drawn size on a worker thread, green-screen keyed once, cut to
// its mask and kept in a small in-memory LRU. A file longer than a cover can be (8 MB) is given
// up as it arrives, so a server sending on and on costs no more than that. An address that failed is not fetched again (a re-signed address is a
// new one), so a view that asks on every paint cannot loop.
class CoverImageCache final : public QObject {
    Q_OBJECT
public:
    // The app's cache, in the platform's cache folder.
    static CoverImageCache& instance();
    // A cache filing its files under `diskFolder` (tests).
    explicit CoverImageCache(const QString& diskFolder, QObject* parent = nullptr);
    ~CoverImageCache() override;

    // The keyed pixmap for `url` drawn in `box` logical pixels, when it is ready in memory.
    std::optional<QPixmap> find(const QString& url, QSize box, CoverFit fit, qreal dpr, CoverMask mask = {}) const;
    // Starts loading it, or joins the load already running for the same file; `loaded(url)` or
    // `failed(url)` follows (queued, never from inside this call). Nothing happens for an empty
    // address, an address that failed before, or a pixmap already in memory.
    void request(const QString& url, QSize box, CoverFit fit, qreal dpr, CoverMask mask = {});
    // True when `url` (exactly) failed to load.
    bool hasFailed(const QString& url) const { return m_failedUrls.contains(url); }

    // Fetches that went to the network (not answered from the disk cache); for tests and benches.
    int networkFetchCount() const { return m_networkFetches; }
    // Drops the decoded pixmaps (the files stay on disk).
    void clearMemory() { m_pixmaps.clear(); }

    // The address without its query and fragment: the name the file is kept under.
    static QString fileKey(const QString& url);

Q_SIGNALS:
    void loaded(const QString& url);
    void failed(const QString& url);

private:
    struct Want {
        QString url;
        QSize box;
        CoverFit fit = CoverFit::crop;
        qreal dpr = 1.0;
        CoverMask mask;
    };
    struct Fetch {
        QNetworkReply* reply = nullptr; // null while answered from disk
        std::shared_ptr<ReplyBodyBuffer> body; // the reply's body as it arrives
        QList<Want> wants;
    };

    static QString memoryKey(const QString& fileKey, QSize box, CoverFit fit, qreal dpr, const CoverMask& mask);
    static QString memoryKey(const QString& fileKey, const Want& want) {
        return memoryKey(fileKey, want.box, want.fit, want.dpr, want.mask);
    }
    void startFetch(const QString& key);
    void onReplyFinished(const QString& key, QNetworkReply* reply);
    void decode(const QString& key, const QByteArray& bytes, QList<Want> wants);
    void fail(const QList<Want>& wants);

    std::unique_ptr<QNetworkAccessManager> m_network;
    QNetworkDiskCache* m_disk = nullptr; // owned by m_network
    QCache<QString, QPixmap> m_pixmaps;
    QHash<QString, Fetch> m_fetches;      // by file key
    QSet<QString> m_decoding;             // memory keys being decoded
    QSet<QString> m_failedUrls;
    QThreadPool m_pool; // one decoding thread
    int m_networkFetches = 0;
};

} // namespace tamora
