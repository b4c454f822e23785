/*
 * Keys the green background out of video frames or still images and paints the result. `submit`
 * stores the newest frame, `schedule` decides whether to key it now or when the timer fires, and
 * `rekey` converts it, keys it and emits `keyedChanged`, upon which the surface repaints. Only one
 * frame waits at a time, so a fast source loses frames instead of building a queue. The surface
 * feeds its key from a video sink and tells it the largest side worth converting.
 */
#include "features/common_widgets/widgets/green_screen_key.h"

#include <QPainter>
#include <QVideoSink>

#include <cmath>

namespace tamora {

namespace {
// The picture of a decoded frame; 4:2:0 frames are converted here (see yuv420ToArgb), anything
// else by the toolkit.
QImage frameToImage(QVideoFrame frame, int maxSide) {
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const bool planar = format == QVideoFrameFormat::Format_YUV420P || format == QVideoFrameFormat::Format_YV12;
    const bool semiPlanar = format == QVideoFrameFormat::Format_NV12 || format == QVideoFrameFormat::Format_NV21;
    if ((planar || semiPlanar) && frame.map(QVideoFrame::ReadOnly)) {
        Yuv420Planes in;
        in.width = frame.width();
        in.height = frame.height();
        in.y = frame.bits(0);
        in.yStride = frame.bytesPerLine(0);
        in.fullRange = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
        if (planar) {
            const bool swapped = format == QVideoFrameFormat::Format_YV12;
            // YV12 stores its V plane before U, so the plane indexes trade places compared with
            // YUV420P.
            in.u = frame.bits(swapped ? 2 : 1);
            in.v = frame.bits(swapped ? 1 : 2);
            in.uvStride = frame.bytesPerLine(1);
            in.uvStep = 1;
        } else {
            const bool swapped = format == QVideoFrameFormat::Format_NV21;
            // Both chroma values share plane 1 as byte pairs: U first in NV12, V first in NV21.
            // Each pointer starts at its own first byte and steps by 2.
            in.u = frame.bits(1) + (swapped ? 1 : 0);
            in.v = frame.bits(1) + (swapped ? 0 : 1);
            in.uvStride = frame.bytesPerLine(1);
            in.uvStep = 2;
        }
        QImage image = yuv420ToArgb(in, maxSide);
        // The plane pointers hold only while the frame is mapped, so the conversion has to finish
        // before this.
        frame.unmap();
        if (!image.isNull()) return image;
    }
    // Reached for other formats, when mapping fails, or when the conversion above gives no
    // picture.
    return frame.toImage();
}
} // namespace

GreenScreenKey::GreenScreenKey(bool animated, QObject* parent) : QObject(parent), m_animated(animated) {
    m_ticker.setSingleShot(true);
    connect(&m_ticker, &QTimer::timeout, this, &GreenScreenKey::rekey);
}

void GreenScreenKey::submit(const QVideoFrame& frame) {
    if (!frame.isValid()) return; // an ended or stopped stream keeps its last picture
    m_pendingFrame = frame;
    // Frame and image exclude each other: `rekey` takes the image whenever it is not null, so a
    // leftover one would hide the new frame.
    m_pendingImage = QImage();
    m_hasPending = true;
    schedule();
}

void GreenScreenKey::submit(const QImage& frame) {
    if (frame.isNull()) return;
    m_pendingFrame = QVideoFrame();
    m_pendingImage = frame;
    m_hasPending = true;
    schedule();
}

void GreenScreenKey::clear() {
    // Stopping the timer keeps a waiting frame from bringing a picture back. No signal is sent, so
    // whoever shows the picture must repaint by itself.
    m_ticker.stop();
    m_pendingFrame = QVideoFrame();
    m_pendingImage = QImage();
    m_hasPending = false;
    m_keyed = QImage();
}

void GreenScreenKey::schedule() {
    if (m_ticker.isActive()) return; // the waiting frame is replaced; the timer keys the newest
    // Stills and the first frame are keyed at once. Later frames wait out the rest of the
    // interval: if it were 40 ms with 15 elapsed, the timer would run for 25.
    if (!m_animated || !m_sinceLastKey.isValid() || m_sinceLastKey.elapsed() >= kMinRekeyIntervalMs) {
        rekey();
        return;
    }
    m_ticker.start(static_cast<int>(kMinRekeyIntervalMs - m_sinceLastKey.elapsed()));
}

void GreenScreenKey::rekey() {
    if (!m_hasPending) return;
    // The side limit reaches only the 4:2:0 conversion; a submitted image is keyed at its own
    // size.
    QImage source = m_pendingImage.isNull() ? frameToImage(m_pendingFrame, m_maxSide) : m_pendingImage;
    m_pendingFrame = QVideoFrame();
    m_pendingImage = QImage();
    m_hasPending = false;
    // The clock restarts before the keying work, so the interval runs from start to start and
    // includes the time that work takes.
    m_sinceLastKey.start();
    if (source.isNull()) return;
    m_keyed = keyFrame(source, ChromaKeyer::shared());
    ++m_keyCount;
    Q_EMIT keyedChanged();
}

ChromaKeyedVideoSurface::ChromaKeyedVideoSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_key, &GreenScreenKey::keyedChanged, this, [this] {
        if (m_videoSize != m_key.keyed().size()) m_videoSize = m_key.keyed().size();
        update();
    });
}

double ChromaKeyedVideoSurface::aspectRatioFor(const QSizeF& videoSize) {
    // An empty or unknown size falls back to a square, so `contentRect` never divides by zero.
    if (videoSize.width() > 0 && videoSize.height() > 0) {
        const double ratio = videoSize.width() / videoSize.height();
        if (std::isfinite(ratio) && ratio > 0) return ratio;
    }
    return 1.0;
}

QRectF ChromaKeyedVideoSurface::contentRect(const QRectF& area, const QSizeF& videoSize) {
    const double ratio = aspectRatioFor(videoSize);
    // Tries the full width first, then the full height if that is too tall. A square video in a
    // 200×100 area would be 200×200, so it becomes 100×100, centred with 50 free on either side.
    QSizeF size(area.width(), area.width() / ratio);
    if (size.height() > area.height()) size = QSizeF(area.height() * ratio, area.height());
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(area.center());
    return rect;
}

void ChromaKeyedVideoSurface::setVideoSink(QVideoSink* sink) {
    if (sink == m_sink) return;
    // Without this, frames from the previous sink would keep arriving among those of the new one.
    // With a null sink the last keyed picture stays.
    disconnect(m_frameConnection);
    m_sink = sink;
    if (!sink) return;
    m_frameConnection = connect(sink, &QVideoSink::videoFrameChanged, this, &ChromaKeyedVideoSurface::onFrame);
    // The new player has been playing for a moment already: show its current frame at once.
    onFrame(sink->videoFrame());
}

void ChromaKeyedVideoSurface::onFrame(const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    // Frames nobody sees are not keyed (hidden window, hidden pet).
    if (!isVisible()) return;
    m_key.submit(frame);
}

void ChromaKeyedVideoSurface::resizeEvent(QResizeEvent*) {
    // Frames are converted and keyed at the drawn size (in device pixels), never larger.
    m_key.setMaxSide(static_cast<int>(std::ceil(std::max(width(), height()) * devicePixelRatioF())));
}

void ChromaKeyedVideoSurface::setMirrored(bool mirrored) {
    if (m_mirrored == mirrored) return;
    m_mirrored = mirrored;
    update();
}

void ChromaKeyedVideoSurface::paintEvent(QPaintEvent*) {
    const QImage& image = m_key.keyed();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirrored) {
        // Together these map x to width − x: in a widget 200 wide, a point at 50 is drawn at 150.
        // Flipping without the shift would put everything left of the widget.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(contentRect(QRectF(rect()), QSizeF(image.size())), image);
}

} // namespace tamora
