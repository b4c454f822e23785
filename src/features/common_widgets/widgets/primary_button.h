#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;
class QGraphicsDropShadowEffect;

namespace tamora {

// The main window's call to action: accent gradient, rounded, white label of weight 600 with an
// optional leading icon. Without an action it is disabled (half opacity, no shadow). It grows a
// little while hovered and shrinks while pressed.
class PrimaryButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& label, const QString& iconName = {}, QWidget* parent = nullptr);

    // Null disables the button.
    void setAction(std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(m_action); }
    qreal scale() const { return m_scale; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateScale(qreal target);
    void animateOpacity(qreal target);
    void updateInteractivity();

    QString m_iconName;
    std::function<void()> m_action;
    qreal m_scale = 1.0;
    qreal m_opacity = 0.5;
    bool m_hovered = false;
    QVariantAnimation* m_scaleAnimation;
    QVariantAnimation* m_opacityAnimation;
    QGraphicsDropShadowEffect* m_shadow;
};

} // namespace tamora
