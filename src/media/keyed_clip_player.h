#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace tamora {

// Plays a short, muted green-screen video clip as keyed pictures (green screen transparent).
//
// Pictures are decoded on a thread of the player's own, keyed once at the clip's own size and
// then scaled, premultiplied, to the drawn size (smaller or larger); the UI thread only steps a
// timer and hands out the current picture.
// When a whole loop fits the cache budget its keyed pictures are kept, so later loops cost a
// timer tick and a paint per picture; a longer or larger clip is decoded as it plays, a few
// pictures ahead. Changing the size decodes again at the new size while the current picture
// stays on show, and resumes where it was.
class KeyedClipPlayer final : public QObject {
    Q_OBJECT
public:
    // Keyed pictures of one loop kept at most, in bytes.
    static constexpr qint64 kDefaultCacheBudgetBytes = 32LL * 1024 * 1024;
    // Pictures decoded ahead while a clip is decoded as it plays.
    static constexpr int kStreamAhead = 3;

    explicit KeyedClipPlayer(QObject* parent = nullptr);
    ~KeyedClipPlayer() override;

    void setCacheBudgetBytes(qint64 bytes) { m_budget = bytes; }
    qint64 cacheBudgetBytes() const { return m_budget; }

    // Starts `file` from its first picture, scaled to fit a `side` × `side` square (device
    // pixels). A looping clip starts again after its last picture; otherwise it holds the last
    // one and emits finished(). Playing starts at once unless paused() was called before.
    void setSource(const QString& file, int side, bool loops);
    // Decodes again at another size; the current picture stays until the new one is ready.
    void setSide(int side);
    void play();
    void pause();

    QString source() const { return m_file; }
    int side() const { return m_side; }
    bool loops() const { return m_loops; }
    bool isPlaying() const { return m_playing; }
    bool hasFrame() const { return m_currentSize.isValid(); }
    // The picture on show (keyed, premultiplied ARGB32), null before the first one. Made whole on
    // request: pictures are kept cut to their visible part (see currentVisiblePart()).
    const QImage& currentFrame() const;
    // The size of the picture on show (invalid before the first one).
    QSize currentFrameSize() const { return m_currentSize; }
    // Bounds of the picture's pixels that are not fully transparent, in its own pixels (empty
    // for a clear picture); only they need drawing, and again only they when the picture changes.
    QRect currentOpaqueRect() const { return m_currentOpaque; }
    // Those pixels, as kept: drawn at currentOpaqueRect() of the picture (null when clear).
    const QImage& currentVisiblePart() const { return m_current; }
    // A picture of `size`, clear but for `visible` drawn at `at`.
    static QImage wholePicture(const QImage& visible, const QRect& at, const QSize& size);
    // Bounds of the pixels of `image` (premultiplied ARGB32) whose alpha is not 0.
    static QRect opaqueBounds(const QImage& image);
    // Start of the picture on show, from the start of the clip.
    qint64 positionUs() const { return m_positionUs; }
    // The length of one loop: what the container states until the whole loop was decoded.
    qint64 durationUs() const { return m_durationUs; }
    // The last picture of a clip that does not loop is on show.
    bool atEnd() const { return m_atEnd; }
    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The whole loop is kept (false while it is still decoding, or when it exceeds the budget).
    bool cachingWholeLoop() const { return m_wholeLoopCached; }
    bool decodingAsItPlays() const { return m_streaming; }
    // Bytes of keyed pictures held by the player now.
    qint64 heldBytes() const;
    // Pictures keyed since the source was set (the work done; cached loops add nothing).
    int keyedFrameCount() const { return m_keyedCount; }

Q_SIGNALS:
    // Another picture is on show (the first one of a source included).
    void frameChanged();
    // The clip cannot be played; `error` says why.
    void failed(const QString& error);
    // A clip that does not loop shows its last picture.
    void finished();

private:
    struct Frame {
        // The pixels that are not fully transparent (a keyed pet covers a fraction of its
        // square), cut out of the picture; null for a clear picture.
        QImage image;
        // Where they stand in the picture (empty for a clear picture).
        QRect opaque;
        QSize size;
        qint64 startUs = 0;
        qint64 durationUs = 0;
    };
    struct Shared;
    void startWorker(qint64 resumeAtUs);
    // The decoding thread's work: pictures into `s.queue` until the loop or the clip ends, the
    // player stops it, or the clip fails.
    template <typename Post>
    static void decode(Shared& s, const QString& file, int side, bool loops, qint64 budget, qint64 resumeAtUs,
                       const Post& post);
    void stopWorker();
    void onWorkerNews();
    bool takeFromWorker(bool oneOnly);
    void show(std::size_t index);
    void scheduleNext();
    void onTimer();

    QString m_file;
    int m_side = 0;
    bool m_loops = true;
    bool m_playing = true;
    qint64 m_budget = kDefaultCacheBudgetBytes;

    std::shared_ptr<Shared> m_shared;
    std::vector<Frame> m_frames;
    std::size_t m_index = 0;
    // The visible part of the picture on show, where it stands and the picture's whole size.
    QImage m_current;
    QRect m_currentOpaque;
    QSize m_currentSize;
    mutable QImage m_currentWhole;
    qint64 m_positionUs = 0;
    qint64 m_durationUs = 0;
    qint64 m_resumeAtUs = -1;
    bool m_wholeLoopCached = false;
    bool m_streaming = false;
    bool m_workerDone = false;
    bool m_atEnd = false;
    bool m_waiting = false;
    QString m_error;
    int m_keyedCount = 0;
    QTimer m_timer;
};

} // namespace tamora
