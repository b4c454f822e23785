/*
 * Draws small fake file icons inside the pet window while an effect is set, and lets the mouse
 * through to whatever lies beneath. A change in the provider runs follow(), which plays one shared
 * animation from 0 to 1. Each step stores the progress and asks for a repaint, and painting works
 * out the icons' positions or size from that progress alone.
 */
#include "features/desktop_pet/widgets/in_window_overlay.h"

#include "core/app/app_scope.h"
#include "features/common_widgets/widgets/app_icons.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace tamora {

namespace {
// A fake desktop file icon with its top-left corner at `topLeft`.
void paintFakeIcon(QPainter& p, const QPixmap& file, QPointF topLeft, QColor color, double scale = 1.0) {
    // At the end of "eat_icon" the scale is 1.0 - 1.0 = 0, so the icon is gone and nothing is left
    // to draw.
    if (scale <= 0) return;
    p.save();
    // The origin moves to the icon's centre for the scaling and back again, so the 32 px icon
    // shrinks in place, not towards its corner.
    p.translate(topLeft + QPointF(16, 16));
    p.scale(scale, scale);
    p.translate(-16, -16);
    p.setRenderHint(QPainter::Antialiasing);
    // Soft shadow: offset (1, 2), a few spread rings fading out.
    for (int ring = 4; ring >= 0; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(1 - ring * 0.5, 2 - ring * 0.5, 32 + ring, 32 + ring), 6 + ring * 0.5, 6 + ring * 0.5);
        p.fillPath(shadow, QColor(0, 0, 0, ring == 0 ? 20 : 8));
    }
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    color.setAlphaF(0.85F);
    p.fillPath(body, color);
    p.drawPixmap(QRectF(7, 7, 18, 18), file, QRectF(file.rect()));
    p.restore();
}
} // namespace

InWindowOverlay::InWindowOverlay(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("in_window_overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fileIcon = AppIcons::pixmap(QStringLiteral("draft-fill"), Qt::white, 18);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
    connect(&scope.inWindowOverlayProvider(), &Notifier::changed, this, &InWindowOverlay::follow);
    follow();
}

void InWindowOverlay::follow() {
    const std::optional<QString>& key = m_scope.inWindowOverlayProvider().state();
    const QString effect = key && (*key == u"mischief" || *key == u"eat_icon") ? *key : QString();
    // A key this widget does not draw counts as no effect. A repeat of the running key stops here,
    // so a further notification does not replay it.
    if (effect == m_effect) return;
    m_effect = effect;
    m_animation.stop();
    m_progress = 0;
    if (!effect.isEmpty()) {
        m_animation.setDuration(effect == u"mischief" ? kMischiefMs : kEatMs);
        // InCubic starts slowly: at half time progress is 0.125, so the icon still has 0.875 of
        // its size.
        m_animation.setEasingCurve(effect == u"mischief" ? QEasingCurve::Linear : QEasingCurve::InCubic);
        m_animation.start();
    }
    setVisible(!effect.isEmpty());
    update();
}

void InWindowOverlay::paintEvent(QPaintEvent*) {
    if (m_effect.isEmpty()) return;
    QPainter p(this);
    const double t = m_progress;
    if (m_effect == u"mischief") {
        paintFakeIcon(p, m_fileIcon, QPointF(20 + 40 * t, 10 + 20 * t), QColor(0x64, 0xB5, 0xF6)); // blue 300
        paintFakeIcon(p, m_fileIcon, QPointF(60 - 30 * t, 40 + 15 * t), QColor(0xFF, 0xB7, 0x4D)); // orange 300
        paintFakeIcon(p, m_fileIcon, QPointF(30 + 50 * t, 60 - 10 * t), QColor(0x81, 0xC7, 0x84)); // green 300
        return;
    }
    // Eaten: shrinks from full size to nothing, then the overlay stays empty until it is cleared.
    const QPointF centre(width() / 2.0 - 16, height() / 2.0 - 16);
    paintFakeIcon(p, m_fileIcon, centre, QColor(0xBA, 0x68, 0xC8), 1.0 - t); // purple 300
}

} // namespace tamora
