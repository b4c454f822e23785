/*
 * Draws a player's current picture, cut to its visible part, in a translucent widget that lets
 * mouse events through. setSource() and setPlayer() lead to one connection to onFrame(), which
 * copies the part, its place and the whole size, then requests a repaint; paintEvent() draws from
 * those copies alone. Painting and repaint areas share contentRect() and pictureRect(), so the two
 * stay aligned.
 */
#include "media/widgets/keyed_clip_view.h"

#include <QPainter>

#include <cmath>

namespace tamora {

KeyedClipView::KeyedClipView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KeyedClipView::~KeyedClipView() = default;

double KeyedClipView::aspectRatioFor(const QSizeF& videoSize) {
    if (videoSize.width() > 0 && videoSize.height() > 0) {
        const double ratio = videoSize.width() / videoSize.height();
        if (std::isfinite(ratio) && ratio > 0) return ratio;
    }
    return 1.0;
}

// Fits by width first, then by height if that is too tall: a square picture in a 200 × 100 area
// goes from 200 × 200 to 100 × 100, centred at x = 50.
QRectF KeyedClipView::contentRect(const QRectF& area, const QSizeF& videoSize) {
    const double ratio = aspectRatioFor(videoSize);
    QSizeF size(area.width(), area.width() / ratio);
    if (size.height() > area.height()) size = QSizeF(area.height() * ratio, area.height());
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(area.center());
    return rect;
}

QRectF KeyedClipView::pictureRect(const QRectF& content, const QSize& pictureSize, const QRect& part) {
    if (pictureSize.isEmpty()) return content;
    const double sx = content.width() / pictureSize.width();
    const double sy = content.height() / pictureSize.height();
    return {content.x() + part.x() * sx, content.y() + part.y() * sy, part.width() * sx, part.height() * sy};
}

QRect KeyedClipView::repaintRect(const QRect& widgetRect, const QRectF& content, const QSize& pictureSize,
                                 const QRect& part, bool mirrored) {
    QRectF mapped = pictureRect(content, pictureSize, part);
    // Must match the flip in paintEvent(): in a widget 200 wide, a part from 20 to 60 moves to 140
    // to 180.
    if (mirrored) mapped.moveLeft(widgetRect.width() - mapped.right());
    return mapped.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(widgetRect);
}

int KeyedClipView::decodeSide() const {
    // Rounded up so the decoded side is not smaller than the longer edge: 101 at a ratio of 1.25
    // gives 127. A widget without size still asks for 1.
    return std::max(1, static_cast<int>(std::ceil(std::max(width(), height()) * devicePixelRatioF())));
}

void KeyedClipView::setSource(const QString& file, bool loops) {
    if (!m_ownPlayer) {
        m_ownPlayer = new KeyedClipPlayer(this);
        connect(m_ownPlayer, &KeyedClipPlayer::failed, this, &KeyedClipView::failed);
    }
    // Connected before the source starts, so its first frameChanged() reaches onFrame().
    setPlayer(m_ownPlayer);
    m_ownPlayer->setSource(file, decodeSide(), loops);
}

void KeyedClipView::setPlayer(KeyedClipPlayer* player) {
    if (player == m_player) return;
    // Otherwise the previous player's frameChanged() would still trigger onFrame().
    disconnect(m_frameConnection);
    m_player = player;
    if (!player) return;
    m_frameConnection = connect(player, &KeyedClipPlayer::frameChanged, this, &KeyedClipView::onFrame);
    // A player handed over after its first picture shows that picture at once.
    if (player->hasFrame()) onFrame();
}

void KeyedClipView::onFrame() {
    if (!m_player) return;
    const QSize previousSize = m_frameSize;
    const QRect previousOpaque = m_frameOpaque;
    m_visible = m_player->currentVisiblePart();
    m_frameOpaque = m_player->currentOpaqueRect();
    m_frameSize = m_player->currentFrameSize();
    // The previous bounds are in pixels of the previous picture size, so they cannot be united
    // with the new ones; everything is repainted.
    if (!previousSize.isValid() || previousSize != m_frameSize) {
        update();
        return;
    }
    // Only what either picture covers changes on screen: a pet that moves a little repaints
    // (and sends to the display) a fraction of its window at every picture.
    const QRect changed = previousOpaque.united(m_frameOpaque);
    if (!changed.isEmpty()) {
        update(repaintRect(rect(), contentRect(QRectF(rect()), QSizeF(m_frameSize)), m_frameSize, changed, m_mirrored));
    }
}

QImage KeyedClipView::frame() const {
    return KeyedClipPlayer::wholePicture(m_visible, m_frameOpaque, m_frameSize);
}

void KeyedClipView::setMirrored(bool mirrored) {
    if (m_mirrored == mirrored) return;
    m_mirrored = mirrored;
    update();
}

void KeyedClipView::resizeEvent(QResizeEvent*) {
    // A player driven from elsewhere keeps the size its driver chose.
    if (m_ownPlayer && m_player == m_ownPlayer) m_ownPlayer->setSide(decodeSide());
}

void KeyedClipView::paintEvent(QPaintEvent*) {
    if (m_visible.isNull() || !m_frameSize.isValid()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirrored) {
        // The origin moves to the right edge first; flipping alone would draw everything left of
        // the widget.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(pictureRect(contentRect(QRectF(rect()), QSizeF(m_frameSize)), m_frameSize, m_frameOpaque), m_visible);
}

} // namespace tamora
