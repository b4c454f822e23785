/*
 * Draws a faint ring with a brighter arc turning on it, driven by a timer that runs only between
 * the show and hide events.
 */
#include "features/common_widgets/widgets/progress_spinner.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QTimer>

namespace tamora {

ProgressSpinner::ProgressSpinner(int size, QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("加载中"));
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // At 6 degrees per 16 ms tick, a full turn takes 60 ticks, just under a second.
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void ProgressSpinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(2.0, width() / 10.0);
    // Half the stroke lies outside the outline, so the inset keeps it from being cut at the edges.
    const QRectF area = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(withAlpha(AppTheme::current().colors.primary, 0.18), pen));
    p.drawEllipse(area);
    p.setPen(QPen(AppTheme::current().colors.primary, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree, counter-clockwise; the minus sign makes the 100 degree
    // arc turn clockwise.
    p.drawArc(area, -m_angle * 16, 100 * 16);
}

} // namespace tamora
