/*
 * Limits how often frames are keyed, using one waiting slot and a single-shot timer. submit()
 * overwrites the slot, and schedule() then either keys at once or arms the timer for the rest of
 * the interval; rekey() empties the slot and announces the result.
 */
#include "media/widgets/green_screen_key.h"

namespace tamora {

GreenScreenKey::GreenScreenKey(bool animated, QObject* parent) : QObject(parent), m_animated(animated) {
    m_ticker.setSingleShot(true);
    connect(&m_ticker, &QTimer::timeout, this, &GreenScreenKey::rekey);
}

void GreenScreenKey::submit(const QImage& frame) {
    if (frame.isNull()) return;
    m_pendingImage = frame;
    m_hasPending = true;
    schedule();
}

void GreenScreenKey::clear() {
    m_ticker.stop();
    m_pendingImage = QImage();
    m_hasPending = false;
    m_keyed = QImage();
}

void GreenScreenKey::schedule() {
    if (m_ticker.isActive()) return; // the waiting frame is replaced; the timer keys the newest
    if (!m_animated || !m_sinceLastKey.isValid() || m_sinceLastKey.elapsed() >= kMinRekeyIntervalMs) {
        rekey();
        return;
    }
    // With 33 ms between keys, a frame arriving 10 ms after the last key waits 23 ms.
    m_ticker.start(static_cast<int>(kMinRekeyIntervalMs - m_sinceLastKey.elapsed()));
}

void GreenScreenKey::rekey() {
    if (!m_hasPending) return;
    QImage source = m_pendingImage;
    m_pendingImage = QImage();
    m_hasPending = false;
    // Restarted before keying, so the time spent keying counts towards the interval.
    m_sinceLastKey.start();
    if (source.isNull()) return;
    m_keyed = keyFrame(source, ChromaKeyer::shared());
    ++m_keyCount;
    Q_EMIT keyedChanged();
}

} // namespace tamora
