#pragma once

#include "media/keyed_clip_player.h"

#include <QPointer>
#include <QWidget>

namespace tamora {

// Shows a green-screen clip keyed to transparency: centred, at the clip's aspect ratio (square
// while it has no picture), optionally mirrored. Either plays a file itself (setSource, e.g. a
// preview on a page) or shows the pictures of a player someone else drives (setPlayer, e.g. the
// pet sprite swapping clips). The last picture stays on show when the player or the source
// changes, until the new one's first picture is ready, so a change never shows an empty frame.
class KeyedClipView final : public QWidget {
    Q_OBJECT
public:
    explicit KeyedClipView(QWidget* parent = nullptr);
    ~KeyedClipView() override;

    // Width over height when both are positive and the quotient is finite and positive, else 1.
    static double aspectRatioFor(const QSizeF& videoSize);
    // The centred rectangle of the picture inside `area`.
    static QRectF contentRect(const QRectF& area, const QSizeF& videoSize);
    // Where `part` of a picture of `pictureSize` drawn over `content` lands.
    static QRectF pictureRect(const QRectF& content, const QSize& pictureSize, const QRect& part);
    // The widget pixels to repaint for `part` of that picture (mirrored in a widget of
    // `widgetRect` when asked), one pixel more on every side for the smoothing filter's reach.
    static QRect repaintRect(const QRect& widgetRect, const QRectF& content, const QSize& pictureSize, const QRect& part,
                             bool mirrored);

    // Plays `file` in a player of the view's own, decoded at the view's size (and again when the
    // view is resized). A file that cannot be played shows nothing and emits failed().
    void setSource(const QString& file, bool loops = true);
    // Shows `player`'s pictures (not owned); null shows nothing new.
    void setPlayer(KeyedClipPlayer* player);
    KeyedClipPlayer* player() const { return m_player; }

    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }
    // The picture on show, made whole (null before the first one); for checks, not drawing.
    QImage frame() const;
    QSize frameSize() const { return m_frameSize; }
    // The side in device pixels that pictures are decoded at for this view.
    int decodeSide() const;

Q_SIGNALS:
    void failed(const QString& error);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onFrame();

    QPointer<KeyedClipPlayer> m_player;
    KeyedClipPlayer* m_ownPlayer = nullptr;
    QMetaObject::Connection m_frameConnection;
    // The visible part of the picture on show, where it stands and the picture's size.
    QImage m_visible;
    QRect m_frameOpaque;
    QSize m_frameSize;
    bool m_mirrored = false;
};

} // namespace tamora
