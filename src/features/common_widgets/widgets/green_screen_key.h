#pragma once

#include "features/common_widgets/chroma_key.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <array>



namespace tamora {

// Keys the frames of a green-screen clip and keeps the latest keyed picture. Frames may arrive
// at any rate; while `animated`, a frame is keyed at most once per 33 ms (a frame arriving sooner
// waits for the rest of the interval and is dropped if a newer one comes), so a video costs at
// most about 30 keyed frames a second. Without the keyer the colour-matrix key applies.
class GreenScreenKey final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinRekeyIntervalMs = 33;

    explicit GreenScreenKey(bool animated = true, QObject* parent = nullptr);

    static constexpr std::array<float, 4> keyParameters() { return kGreenScreenKeyParameters; }
    bool animated() const { return m_animated; }

    void submit(const QVideoFrame& frame);
    void submit(const QImage& frame);
    // Video frames larger than this (in pixels, either side) are reduced while they are
    // converted; 0 keeps their size.
    void setMaxSide(int side) { m_maxSide = side; }
    // Drops the keyed picture and any waiting frame.
    void clear();

    const QImage& keyed() const { return m_keyed; }
    int keyCount() const { return m_keyCount; }

Q_SIGNALS:
    void keyedChanged();

private:
    void schedule();
    void rekey();

    bool m_animated;
    QVideoFrame m_pendingFrame;
    QImage m_pendingImage;
    bool m_hasPending = false;
    QImage m_keyed;
    QElapsedTimer m_sinceLastKey;
    QTimer m_ticker;
    int m_keyCount = 0;
    int m_maxSide = 0;
};

// Shows the keyed frames of one video sink, centred and at the video's aspect ratio (square
// when the video reports no size), optionally mirrored. The last keyed frame stays on screen
// when the sink is switched, until the new sink's first frame is keyed.
class ChromaKeyedVideoSurface final : public QWidget {
    Q_OBJECT
public:
    explicit ChromaKeyedVideoSurface(QWidget* parent = nullptr);

    // Width over height when both are positive and the quotient is finite and positive, else 1.
    static double aspectRatioFor(const QSizeF& videoSize);
    // The centred rectangle of the picture inside `area`.
    static QRectF contentRect(const QRectF& area, const QSizeF& videoSize);

    void setVideoSink(QVideoSink* sink);
    QVideoSink* videoSink() const { return m_sink; }
    QSize videoSize() const { return m_videoSize; }
    void setMirrored(bool mirrored);
    GreenScreenKey& key() { return m_key; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFrame(const QVideoFrame& frame);

    GreenScreenKey m_key{true};
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_frameConnection;
    QSize m_videoSize;
    bool m_mirrored = false;
};

} // namespace tamora
