/*
 * Paints a custom button whose look follows two animated values, scale and opacity. Setting or
 * clearing the action decides whether the button is enabled, and with that its cursor, shadow and
 * opacity, while pointer events pick a target scale. Each animation step stores its value and asks
 * for a repaint, which reads it back; the widget's geometry is left alone, so the surrounding
 * layout does not move as the button grows or shrinks.
 */
#include "features/common_widgets/widgets/primary_button.h"

#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace tamora {

PrimaryButton::PrimaryButton(const QString& label, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), m_iconName(iconName), m_scaleAnimation(new QVariantAnimation(this)),
      m_opacityAnimation(new QVariantAnimation(this)), m_shadow(new QGraphicsDropShadowEffect(this)) {
    setText(label);
    setAccessibleName(label);
    setMinimumHeight(AppTheme::kButtonHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scaleAnimation->setDuration(120);
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toReal();
        update();
    });
    m_opacityAnimation->setDuration(180);
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        update();
    });
    const SoftShadow shadow = AppShadows::soft(AppTheme::current(), 0.8);
    // The soft shadow supplies only the offset and blur; the colour is the theme's primary, more
    // opaque on a dark theme.
    m_shadow->setColor(withAlpha(AppTheme::current().colors.primary, AppTheme::current().isDark() ? 0.45 : 0.3));
    m_shadow->setOffset(shadow.offset * 0.6);
    m_shadow->setBlurRadius(shadow.blurRadius);
    setGraphicsEffect(m_shadow);
    // The action is looked up at click time, so setAction can replace it without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
    // Must come after the shadow and animations are set up, since it uses them. No action is set
    // yet, so the button starts disabled.
    updateInteractivity();
}

void PrimaryButton::setAction(std::function<void()> action) {
    m_action = std::move(action);
    updateInteractivity();
}

void PrimaryButton::updateInteractivity() {
    const bool active = hasAction();
    setEnabled(active);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_shadow->setEnabled(active);
    animateOpacity(active ? 1.0 : 0.5);
    // The action can be cleared while the button is hovered or pressed, at scale 1.02 or 0.97, so
    // it is brought back to rest here.
    if (!active) animateScale(1.0);
}

QSize PrimaryButton::sizeHint() const {
    return {220, AppTheme::kButtonHeight};
}

void PrimaryButton::animateScale(qreal target) {
    m_scaleAnimation->stop();
    // Starting from the scale now on screen, not the previous target, lets a press in the middle
    // of the hover growth carry on without a jump.
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(target);
    m_scaleAnimation->start();
}

void PrimaryButton::animateOpacity(qreal target) {
    m_opacityAnimation->stop();
    m_opacityAnimation->setStartValue(m_opacity);
    m_opacityAnimation->setEndValue(target);
    m_opacityAnimation->start();
}

void PrimaryButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    if (isEnabled()) animateScale(1.02);
    QAbstractButton::enterEvent(event);
}

void PrimaryButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    animateScale(1.0);
    QAbstractButton::leaveEvent(event);
}

void PrimaryButton::mousePressEvent(QMouseEvent* event) {
    if (isEnabled()) animateScale(0.97);
    QAbstractButton::mousePressEvent(event);
}

void PrimaryButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release inside the button brings no new enter event, so the hover size has to be restored
    // here.
    animateScale(m_hovered ? 1.02 : 1.0);
    QAbstractButton::mouseReleaseEvent(event);
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    const ThemeData& theme = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    // The inset leaves room for the focus outline, whose 2 pixel pen reaches 1 pixel outside the
    // path.
    const QRectF full = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF centre = full.center();
    // Scales about the centre instead of the top left corner: at 0.97 a point 100 pixels left of
    // the centre is drawn 97 pixels left of it.
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);
    QPainterPath path;
    path.addRoundedRect(full, AppTheme::kButtonRadius, AppTheme::kButtonRadius);
    p.fillPath(path, AppGradients::accent(theme, full));
    const QColor labelColor = theme.onAccentColor();
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(labelColor, 0.7), 2));
        p.drawPath(path);
    }
    QFont font = this->font();
    font.setPixelSize(16);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text());
    const int iconSize = 20;
    const int gap = 8;
    // Icon and label are centred as one block: a 64 pixel label with an icon takes 64 + 28 = 92
    // and starts 46 left of the centre.
    const int contentWidth = textWidth + (m_iconName.isEmpty() ? 0 : iconSize + gap);
    qreal x = full.center().x() - contentWidth / 2.0;
    if (!m_iconName.isEmpty()) {
        p.drawPixmap(QPointF(x, full.center().y() - iconSize / 2.0),
                     AppIcons::pixmap(m_iconName, labelColor, iconSize, devicePixelRatioF()));
        x += iconSize + gap;
    }
    p.setPen(labelColor);
    // The 2 extra pixels give room for a last glyph that reaches past its advance width.
    p.drawText(QRectF(x, full.top(), textWidth + 2, full.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace tamora
