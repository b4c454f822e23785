/*
 * Paints the app's card and backdrop in the current theme's colours. The card's look hangs on one
 * number, m_progress: setHighlighted aims the animation at 0 or 1, every tick stores the new
 * value, and applyShadow and paintEvent derive the shadow, border width and border colour from it.
 * The backdrop is a free function, so other painting code can draw the same surface that
 * GradientBackground draws.
 */
#include "features/common_widgets/widgets/gradient_card.h"

#include "core/theme/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tamora {

GradientCard::GradientCard(QWidget* child, QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_shadow(new QGraphicsDropShadowEffect(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    if (child) layout->addWidget(child);
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toReal();
        applyShadow();
        update();
    });
    setGraphicsEffect(m_shadow);
    // The animation has not ticked yet, so the resting shadow is set here by hand.
    applyShadow();
}

void GradientCard::setHighlighted(bool highlighted) {
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    m_animation->stop();
    // Starting from the value on show lets a change of mind halfway turn back without a jump: at
    // 0.4 the fade-out runs from 0.4 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(highlighted ? 1.0 : 0.0);
    m_animation->start();
}

void GradientCard::applyShadow() {
    const SoftShadow shadow = AppShadows::soft(AppTheme::current(), 1.0 + 0.6 * m_progress);
    m_shadow->setColor(shadow.color);
    m_shadow->setOffset(shadow.offset * 0.5);
    m_shadow->setBlurRadius(shadow.blurRadius);
}

void GradientCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal border = 1.0 + m_progress;
    // The pen is centred on the path, so half its width would fall outside the widget. A full
    // highlight has a 2 px border and insets the path by 1 px.
    const QRectF area = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath path;
    path.addRoundedRect(area, 20, 20);
    // An opaque base under the translucent card colour keeps the shadow from showing through.
    p.fillPath(path, theme.colors.surfaceContainerLowest);
    p.fillPath(path, theme.cardColor());
    const QColor faint = withAlpha(theme.colors.outlineVariant, 0.6);
    p.setPen(QPen(mixColors(faint, theme.colors.primary, m_progress), border));
    p.drawPath(path);
}

GradientBackground::GradientBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void paintGradientBackdrop(QPainter& painter, const QRect& area) {
    const ThemeData& theme = AppTheme::current();
    painter.fillRect(area, theme.colors.surface);
    painter.fillRect(area, AppGradients::background(theme, QRectF(area)));
}

void GradientBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintGradientBackdrop(p, rect());
}

} // namespace tamora
