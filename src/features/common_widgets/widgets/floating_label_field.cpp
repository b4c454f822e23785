#include "features/common_widgets/widgets/floating_label_field.h"

#include "core/theme/app_theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace tamora {

FloatingLabelField::FloatingLabelField(const QString& label, QWidget* parent) : QLineEdit(parent), m_label(label) {
    // The theme's style sheet leaves room above the text for the floated label.
    setProperty("kind", QStringLiteral("floating"));
    setAccessibleName(label);
    setFixedHeight(kHeight);
    m_animation.setDuration(kLabelMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    // Text set by code or through assistive technology floats the label as typing does.
    connect(this, &QLineEdit::textChanged, this, [this] { updateLabel(isVisible()); });
    updateLabel(false);
}

void FloatingLabelField::setHint(const QString& hint) {
    m_hint = hint;
    updateLabel(false);
}

bool FloatingLabelField::labelFloats() const {
    return hasFocus() || !text().isEmpty();
}

void FloatingLabelField::updateLabel(bool animate) {
    const bool floats = labelFloats();
    // The hint would sit under the resting label: show it only once the label is up.
    const QString placeholder = floats ? m_hint : QString();
    if (placeholderText() != placeholder) setPlaceholderText(placeholder);
    const double target = floats ? 1.0 : 0.0;
    if (!animate) {
        m_animation.stop();
        m_progress = target;
        update();
        return;
    }
    if (m_animation.state() == QAbstractAnimation::Running && m_animation.endValue().toDouble() == target) return;
    if (m_animation.state() != QAbstractAnimation::Running && m_progress == target) return;
    m_animation.stop();
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(target);
    m_animation.start();
}

double FloatingLabelField::labelLeft() const {
    // Where the text starts: the contents box, then room for each leading icon as the line edit
    // lays it out (a small icon, 6 around it and a quarter icon apart), then its 2 px text margin.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    int leading = 0;
    for (const QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->isVisibleTo(this) && button->geometry().center().x() < width() / 2) ++leading;
    }
    return contents.left() + textMargins().left() + leading * (icon + 6 + icon / 4) + 2;
}

QRectF FloatingLabelField::labelRect() const {
    const double px = kRestingLabelPx + (kFloatingLabelPx - kRestingLabelPx) * m_progress;
    const double restingTop = (height() - kRestingLabelPx * 1.4) / 2.0;
    const double floatingTop = 7;
    const double top = restingTop + (floatingTop - restingTop) * m_progress;
    const double left = labelLeft();
    return QRectF(left, top, std::max(0.0, width() - left - 16), px * 1.4);
}

void FloatingLabelField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (m_label.isEmpty()) return;
    const ColorScheme& colors = AppTheme::current().colors;
    QColor color = hasFocus() ? colors.primary : colors.onSurfaceVariant;
    if (!isEnabled()) color = withAlpha(colors.onSurface, 0.38);
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = font();
    f.setPixelSize(qRound(kRestingLabelPx + (kFloatingLabelPx - kRestingLabelPx) * m_progress));
    if (m_progress > 0.5) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(color);
    const QRectF area = labelRect();
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(m_label, Qt::ElideRight, area.width()));
}

void FloatingLabelField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateLabel(true);
}

void FloatingLabelField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    updateLabel(true);
}

void FloatingLabelField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

} // namespace tamora
