/*
 * Floats one message near the bottom of a host widget. show() schedules the host's older bars for
 * deletion, then builds, places and times a new one; an event filter on the host repeats the
 * placement on resize.
 */
#include "features/common_widgets/widgets/snack_bar.h"

#include "core/theme/app_theme.h"

#include <QEvent>
#include <QTimer>

namespace tamora {

SnackBar::SnackBar(QWidget* host, const QString& message) : QLabel(host) {
    setObjectName(QStringLiteral("snack_bar"));
    setTextFormat(Qt::PlainText); // messages come from the server too: shown as sent
    setText(message);
    const ThemeData& theme = AppTheme::current();
    setWordWrap(true);
    setStyleSheet(QStringLiteral("#snack_bar { background: %1; color: %2; border-radius: 12px; padding: 14px 16px;"
                                 " font-size: 14px; }")
                      .arg(theme.colors.inverseSurface.name(), theme.colors.surface.name()));
    host->installEventFilter(this);
}

SnackBar* SnackBar::show(QWidget* host, const QString& message, int durationMs) {
    for (SnackBar* old : host->findChildren<SnackBar*>(QString(), Qt::FindDirectChildrenOnly)) old->deleteLater();
    auto* bar = new SnackBar(host, message);
    bar->place();
    // The static show() hides QWidget::show() by name, so the call is qualified with the base
    // class.
    bar->QLabel::show();
    bar->raise();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
    return bar;
}

void SnackBar::place() {
    auto* host = parentWidget();
    // Leaves 32 px beside the bar until it reaches 440: a 400 px host gives 368, a 1000 px host
    // 440. The floor of 120 below wins on very narrow hosts.
    const int width = qMin(host->width() - 32, 440);
    setFixedWidth(qMax(width, 120));
    adjustSize();
    move((host->width() - this->width()) / 2, host->height() - height() - 88);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

} // namespace tamora
