#include "media/keyed_clip_player.h"

#include "media/chroma_key.h"
#include "media/clip_decoder.h"

#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tamora {

namespace {
// The size a picture is drawn at: its shape, fitted to a `side` square (smaller or larger).
QSize drawnSize(const QSize& source, int side) {
    if (source.isEmpty()) return source;
    return source.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The decoder's own buffers (a few pictures at the clip's full size) are freed when a loop is
// cached; hand their pages back instead of keeping them in this thread's heap arena.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
} // namespace

// What the decoding thread and the UI thread share; everything but `thread` under `mutex`.
struct KeyedClipPlayer::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Frame> queue;
    bool stop = false;
    // The loop does not fit the budget: pictures come a few at a time, as they are taken.
    bool streaming = false;
    // No picture will follow the queued ones.
    bool done = false;
    QString error;
    qint64 durationUs = 0;
    int keyed = 0;
    // A wake-up for the UI thread is already on its way.
    bool newsPosted = false;
    std::thread thread;
};

KeyedClipPlayer::KeyedClipPlayer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &KeyedClipPlayer::onTimer);
}

KeyedClipPlayer::~KeyedClipPlayer() {
    stopWorker();
}

void KeyedClipPlayer::setSource(const QString& file, int side, bool loops) {
    stopWorker();
    m_file = file;
    m_side = std::max(1, side);
    m_loops = loops;
    m_playing = true;
    m_frames.clear();
    m_index = 0;
    m_current = QImage();
    m_currentOpaque = QRect();
    m_currentSize = QSize();
    m_currentWhole = QImage();
    m_positionUs = 0;
    m_durationUs = 0;
    m_resumeAtUs = -1;
    m_wholeLoopCached = false;
    m_streaming = false;
    m_workerDone = false;
    m_atEnd = false;
    m_waiting = false;
    m_error.clear();
    m_keyedCount = 0;
    m_timer.stop();
    startWorker(-1);
}

void KeyedClipPlayer::setSide(int side) {
    side = std::max(1, side);
    if (side == m_side || m_file.isEmpty()) return;
    m_side = side;
    if (!m_error.isEmpty()) return;
    stopWorker();
    // The picture on show stays (drawn scaled) until the new size reaches the same position.
    m_resumeAtUs = hasFrame() ? m_positionUs : -1;
    m_frames.clear();
    m_index = 0;
    m_wholeLoopCached = false;
    m_streaming = false;
    m_workerDone = false;
    m_waiting = false;
    m_timer.stop();
    startWorker(m_resumeAtUs);
}

void KeyedClipPlayer::play() {
    m_playing = true;
    if (!m_timer.isActive() && hasFrame() && !m_atEnd && m_resumeAtUs < 0) scheduleNext();
}

void KeyedClipPlayer::pause() {
    m_playing = false;
    m_timer.stop();
}

QImage KeyedClipPlayer::wholePicture(const QImage& visible, const QRect& at, const QSize& size) {
    if (!size.isValid()) return {};
    QImage whole(size, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    if (!visible.isNull()) {
        QPainter painter(&whole);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(at.topLeft(), visible);
    }
    return whole;
}

const QImage& KeyedClipPlayer::currentFrame() const {
    if (m_currentWhole.isNull()) m_currentWhole = wholePicture(m_current, m_currentOpaque, m_currentSize);
    return m_currentWhole;
}

QRect KeyedClipPlayer::opaqueBounds(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32) {
        return image.rect();
    }
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                first = x;
                break;
            }
        }
        if (first < 0) continue;
        int last = first;
        for (int x = image.width() - 1; x > first; --x) {
            if (qAlpha(row[x]) != 0) {
                last = x;
                break;
            }
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

qint64 KeyedClipPlayer::heldBytes() const {
    qint64 bytes = 0;
    bool currentCounted = false;
    for (const Frame& frame : m_frames) {
        bytes += frame.image.sizeInBytes();
        if (frame.image.cacheKey() == m_current.cacheKey()) currentCounted = true;
    }
    if (!currentCounted) bytes += m_current.sizeInBytes();
    bytes += m_currentWhole.sizeInBytes();
    return bytes;
}

void KeyedClipPlayer::startWorker(qint64 resumeAtUs) {
    auto shared = std::make_shared<Shared>();
    m_shared = shared;
    const QString file = m_file;
    const int side = m_side;
    const bool loops = m_loops;
    const qint64 budget = m_budget;
    KeyedClipPlayer* self = this;
    // The thread is joined before the player goes (stopWorker), so `self` outlives every post;
    // a post from a replaced worker finds another Shared and is ignored.
    auto post = [self, weak = std::weak_ptr<Shared>(shared)](Shared& s) {
        if (s.newsPosted) return;
        s.newsPosted = true;
        QMetaObject::invokeMethod(
            self,
            [self, weak] {
                const std::shared_ptr<Shared> current = weak.lock();
                if (current && current == self->m_shared) self->onWorkerNews();
            },
            Qt::QueuedConnection);
    };
    shared->thread = std::thread([shared, file, side, loops, budget, resumeAtUs, post] {
        decode(*shared, file, side, loops, budget, resumeAtUs, post);
        releaseFreedMemory();
    });
}

template <typename Post>
void KeyedClipPlayer::decode(Shared& s, const QString& file, int side, bool loops, qint64 budget, qint64 resumeAtUs,
                             const Post& post) {
    {
        qint64 resume = resumeAtUs;
        try {
            const std::unique_ptr<ClipDecoder> decoder = ClipDecoder::open(file);
            const QSize size = drawnSize(decoder->sourceSize(), side);
            const qint64 frameBytes = qint64(size.width()) * size.height() * 4;
            bool streaming = qint64(decoder->estimatedFrameCount()) * frameBytes > budget;
            {
                std::lock_guard lock(s.mutex);
                s.durationUs = decoder->durationUs();
                s.streaming = streaming;
            }
            const ChromaKeyer* keyer = ChromaKeyer::shared();
            qint64 loopBytes = 0;
            qint64 nextStartUs = 0;
            for (;;) {
                {
                    std::unique_lock lock(s.mutex);
                    if (streaming) {
                        s.wake.wait(lock, [&s] { return s.stop || s.queue.size() < std::size_t(kStreamAhead); });
                    }
                    if (s.stop) return;
                }
                // Decoding as it plays after a resize: pictures before the resume point are
                // decoded (they carry the ones after) but neither reduced nor keyed.
                const bool skip = streaming && resume > 0 && nextStartUs + 1 < resume;
                std::optional<DecodedClipFrame> decoded = decoder->next(!skip);
                if (!decoded) {
                    if (streaming && loops) {
                        decoder->rewind();
                        resume = -1;
                        nextStartUs = 0;
                        continue;
                    }
                    std::lock_guard lock(s.mutex);
                    s.done = true;
                    post(s);
                    return;
                }
                nextStartUs = decoded->startUs + decoded->durationUs;
                if (skip) continue;
                QImage& image = decoded->image;
                auto* pixels = reinterpret_cast<std::uint32_t*>(image.bits());
                const auto count = std::size_t(image.width()) * std::size_t(image.height());
                // Keyed at the clip's own size, then scaled premultiplied: scaling first would
                // mix the screen's green into the edge, where the key can no longer tell it apart.
                if (keyer) {
                    keyer->keyPixels(pixels, count);
                } else {
                    colorMatrixKeyPixels(pixels, count);
                }
                extendEdgeColours(image);
                const QSize drawn = drawnSize(image.size(), side);
                if (image.size() != drawn) {
                    image = image.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                }
                const QRect opaque = opaqueBounds(image);
                const QSize size = image.size();
                // Only the visible part is kept: a keyed pet covers a fraction of its square.
                QImage visible = opaque.isEmpty() ? QImage() : opaque == image.rect() ? std::move(image) : image.copy(opaque);
                loopBytes += visible.sizeInBytes();
                std::lock_guard lock(s.mutex);
                if (!streaming && loopBytes > budget) {
                    // The clip was longer than it said: keep decoding, but only a few ahead.
                    streaming = true;
                    s.streaming = true;
                }
                s.queue.push_back(Frame{std::move(visible), opaque, size, decoded->startUs, decoded->durationUs});
                ++s.keyed;
                post(s);
            }
        } catch (const std::exception& e) {
            std::lock_guard lock(s.mutex);
            s.error = QString::fromUtf8(e.what());
            if (s.error.isEmpty()) s.error = QStringLiteral("the clip cannot be decoded");
            post(s);
        }
    }
}

void KeyedClipPlayer::stopWorker() {
    if (!m_shared) return;
    const std::shared_ptr<Shared> shared = std::move(m_shared);
    {
        std::lock_guard lock(shared->mutex);
        shared->stop = true;
    }
    shared->wake.notify_all();
    if (shared->thread.joinable()) shared->thread.join();
}

bool KeyedClipPlayer::takeFromWorker(bool oneOnly) {
    if (!m_shared) return false;
    bool took = false;
    {
        std::lock_guard lock(m_shared->mutex);
        while (!m_shared->queue.empty()) {
            m_frames.push_back(std::move(m_shared->queue.front()));
            m_shared->queue.pop_front();
            took = true;
            if (oneOnly) break;
        }
    }
    if (took) m_shared->wake.notify_all();
    return took;
}

void KeyedClipPlayer::onWorkerNews() {
    QString error;
    bool done = false;
    int keyed = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->newsPosted = false;
        error = m_shared->error;
        m_streaming = m_shared->streaming;
        done = m_shared->done;
        keyed = m_shared->keyed;
        if (m_shared->durationUs > 0 && !m_wholeLoopCached) m_durationUs = m_shared->durationUs;
    }
    m_keyedCount = keyed;
    if (!error.isEmpty()) {
        if (m_error.isEmpty()) {
            m_error = error;
            m_timer.stop();
            Q_EMIT failed(error);
        }
        return;
    }
    if (!m_streaming) takeFromWorker(false);
    if (done) {
        m_workerDone = true;
        if (!m_streaming && !m_frames.empty()) {
            // Every picture of the loop is here: later loops only show them again.
            m_wholeLoopCached = true;
            const Frame& last = m_frames.back();
            m_durationUs = last.startUs + last.durationUs;
        }
    }
    // The first picture (or the first at a new size) is shown even while paused.
    if (!hasFrame() || m_resumeAtUs >= 0 || (m_waiting && m_playing)) onTimer();
}

void KeyedClipPlayer::show(std::size_t index) {
    m_index = index;
    const Frame& frame = m_frames[index];
    m_current = frame.image;
    m_currentOpaque = frame.opaque;
    m_currentSize = frame.size;
    m_currentWhole = QImage();
    m_positionUs = frame.startUs;
    m_waiting = false;
    if (m_streaming && index > 0) {
        // Decoding as it plays: pictures already shown are not kept.
        m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(index));
        m_index = 0;
    }
    Q_EMIT frameChanged();
}

// Shows the next picture (or the first of a source, or the one at the resume point) and starts
// its timer; waits for the decoder when the picture is not there yet.
void KeyedClipPlayer::onTimer() {
    if (!m_error.isEmpty() || m_atEnd) return;
    if (m_resumeAtUs >= 0) {
        takeFromWorker(m_streaming);
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            if (m_frames[i].startUs + 1 >= m_resumeAtUs) {
                m_resumeAtUs = -1;
                show(i);
                if (m_playing) scheduleNext();
                return;
            }
        }
        if (m_workerDone && !m_frames.empty()) {
            m_resumeAtUs = -1;
            show(m_frames.size() - 1);
            if (m_playing) scheduleNext();
            return;
        }
        if (m_streaming) m_frames.clear();
        m_waiting = true;
        return;
    }
    const std::size_t next = hasFrame() ? m_index + 1 : 0;
    if (next >= m_frames.size()) takeFromWorker(m_streaming);
    if (next < m_frames.size()) {
        show(next);
        if (m_playing) scheduleNext();
        return;
    }
    if (m_workerDone) {
        if (m_loops && m_wholeLoopCached && !m_frames.empty()) {
            show(0);
            if (m_playing) scheduleNext();
            return;
        }
        if (!m_loops && hasFrame()) {
            m_atEnd = true;
            Q_EMIT finished();
            return;
        }
    }
    m_waiting = true;
}

void KeyedClipPlayer::scheduleNext() {
    if (m_frames.empty()) return;
    const qint64 us = std::max<qint64>(1'000, m_frames[m_index].durationUs);
    m_timer.start(static_cast<int>((us + 999) / 1000));
}

} // namespace tamora
