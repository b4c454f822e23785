#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace tamora {

// The pet's speech bubble: pops in when shown or given a new text, asks to be dismissed after
// its display time or when clicked, and shrinks away when hidden. It never hides itself: the
// owner hears dismissRequested() and passes visible = false.
class SpeechBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDisplayMs = 5000;
    static constexpr int kForwardMs = 220;
    static constexpr int kReverseMs = 150;
    static constexpr double kMinWidth = 112;
    static constexpr double kMaxWidth = 220;
    static constexpr int kMaxLines = 3;
    // Room around the bubble's shape for its shadow.
    static constexpr double kShadowMargin = 8;

    explicit SpeechBubble(QWidget* parent = nullptr, int displayMs = kDisplayMs);

    // The closed outline of a bubble painted in w x h: rounded body (radius 16) inset 1 px, and a
    // rounded tail 10 high at the bottom centre.
    static QPainterPath bubbleOutline(const QSizeF& size);

    void setBubble(const QString& text, bool visible);
    QString text() const { return m_text; }
    bool bubbleVisible() const { return m_visible; }
    // Whether the bubble is drawn at all (false once hidden and shrunk away).
    bool rendered() const { return m_rendered; }
    // The lines as drawn: at most three, the last ending in an ellipsis when the text is longer.
    const QStringList& lines() const { return m_lines; }
    // The bubble's shape inside this widget.
    QRectF shapeRect() const;
    // Its outline (body and tail) inside this widget.
    QPainterPath outline() const;
    // 0 (hidden) … 1 (fully shown), after the easing curve.
    double presence() const;
    bool dismissTimerActive() const { return m_dismissTimer.isActive(); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void relayout();
    void runForwardFromZero();
    void runReverse();
    void restartDismissTimer();
    void renderBackground();

    QString m_text;
    bool m_visible = false;
    bool m_rendered = false;
    bool m_forward = true;
    QStringList m_lines;
    QSizeF m_shapeSize{kMinWidth, 40};
    double m_lineHeight = 18;
    QFont m_font;
    QPixmap m_background;
    QVariantAnimation m_animation;
    QTimer m_dismissTimer;
    QWidget* m_shapeMarker;
    QWidget* m_textMarker;
};

} // namespace tamora
