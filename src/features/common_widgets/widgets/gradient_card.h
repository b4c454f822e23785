#pragma once

#include <QWidget>

class QGraphicsDropShadowEffect;
class QPainter;
class QVariantAnimation;

namespace tamora {

// A rounded translucent card around one child with 16 px of padding and a soft shadow; a
// highlighted card has a 2 px primary border and a stronger shadow. Changes animate over 180 ms.
class GradientCard final : public QWidget {
    Q_OBJECT
public:
    explicit GradientCard(QWidget* child, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShadow();

    bool m_highlighted = false;
    qreal m_progress = 0.0; // 0 plain .. 1 highlighted
    QVariantAnimation* m_animation;
    QGraphicsDropShadowEffect* m_shadow;
};

// The app's backdrop (sign-in, home, setup): the surface colour under the theme's background
// gradient, filling `area`.
void paintGradientBackdrop(QPainter& painter, const QRect& area);

// A widget whose whole area is the app's backdrop.
class GradientBackground final : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tamora
