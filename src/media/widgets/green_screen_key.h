#pragma once

#include "media/chroma_key.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <array>

namespace tamora {

// Keys pictures of a green-screen clip handed in one by one and keeps the latest keyed picture
// (video clips are keyed by KeyedClipPlayer while they decode). Pictures may arrive at any rate;
// while `animated`, a frame is keyed at most once per 33 ms (a frame arriving sooner waits for the rest of the interval and is dropped if a newer one comes), so a video costs at
// most about 30 keyed frames a second. Without the keyer the colour-matrix key applies.
class GreenScreenKey final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinRekeyIntervalMs = 33;

    explicit GreenScreenKey(bool animated = true, QObject* parent = nullptr);

    static constexpr std::array<float, 4> keyParameters() { return kGreenScreenKeyParameters; }
    bool animated() const { return m_animated; }

    void submit(const QImage& frame);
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
    QImage m_pendingImage;
    bool m_hasPending = false;
    QImage m_keyed;
    QElapsedTimer m_sinceLastKey;
    QTimer m_ticker;
    int m_keyCount = 0;
};

} // namespace tamora
