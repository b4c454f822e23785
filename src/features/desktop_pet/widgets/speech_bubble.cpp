/*
 * Shows a short text in a rounded bubble with a tail and fades it in and out. setBubble() drives
 * it: a new text goes through relayout(), which fixes the lines and the size and drops the cached
 * picture, and a change of visibility starts the animation that paintEvent() reads through
 * presence(). The dismiss timer and a click do not hide the bubble themselves; they emit
 * dismissRequested(), and it stays until setBubble() is called with visible false.
 */
#include "features/desktop_pet/widgets/speech_bubble.h"

#include "core/theme/app_theme.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamora {

namespace {
// The bottom padding takes in the 10 px of the tail, so the text has 10 px of body above and below
// it.
constexpr double kPadLeft = 16, kPadTop = 10, kPadRight = 16, kPadBottom = 20;
constexpr double kLineHeightFactor = 1.38;

} // namespace

SpeechBubble::SpeechBubble(QWidget* parent, int displayMs) : QWidget(parent) {
    setObjectName(QStringLiteral("speech_bubble_tap_target"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("点击关闭"));
    setAccessibleName(QStringLiteral("关闭对话气泡"));

    m_shapeMarker = new QWidget(this);
    m_shapeMarker->setObjectName(QStringLiteral("speech_bubble_shape"));
    m_textMarker = new QWidget(m_shapeMarker);
    m_textMarker->setObjectName(QStringLiteral("speech_bubble_text"));
    for (QWidget* marker : {m_shapeMarker, m_textMarker}) {
        marker->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker->setAttribute(Qt::WA_NoSystemBackground);
    }

    m_font = font();
    m_font.setPixelSize(13);
    m_font.setWeight(QFont::DemiBold);

    m_dismissTimer.setSingleShot(true);
    m_dismissTimer.setInterval(displayMs);
    connect(&m_dismissTimer, &QTimer::timeout, this, [this] {
        if (m_visible) Q_EMIT dismissRequested();
    });

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Hides the widget once the reverse run is through; the end of a pop-in comes here too and
        // must leave it on show.
        if (!m_forward && !m_visible) {
            m_rendered = false;
            hide();
        }
    });
    hide();
}

// Runs clockwise from the top left, 1 px inside the top and sides, with 16 px corners. The body
// ends 10 px above the bottom and the tail fills the rest: for 100 x 58 the bottom edge lies at y
// = 48, the tail leaves it at x = 59, rounds off just short of (50, 58) and returns at x = 41.
QPainterPath SpeechBubble::bubbleOutline(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    const double a = w - 1;
    const double b = h - 10;
    const double c = w / 2;
    QPainterPath path;
    path.moveTo(17, 1);
    path.lineTo(a - 16, 1);
    path.quadTo(a, 1, a, 17);
    path.lineTo(a, b - 16);
    path.quadTo(a, b, a - 16, b);
    path.lineTo(c + 9, b);
    path.quadTo(c + 4, b + 1, c + 1, h - 1);
    path.quadTo(c, h, c - 1, h - 1);
    path.quadTo(c - 4, b + 1, c - 9, b);
    path.lineTo(17, b);
    path.quadTo(1, b, 1, b - 16);
    path.lineTo(1, 17);
    path.quadTo(1, 1, 17, 1);
    path.closeSubpath();
    return path;
}

// Repeating the same visible text changes nothing: neither the pop-in nor the timer starts again.
// A new text given with visible false is still laid out, so that is what the fade-out shows.
void SpeechBubble::setBubble(const QString& text, bool visible) {
    const bool wasVisible = m_visible;
    const bool textChanged = text != m_text;
    m_text = text;
    m_visible = visible;
    if (textChanged) relayout();
    if (visible) {
        if (!wasVisible) {
            m_rendered = true;
            show();
        }
        if (!wasVisible || textChanged) {
            // A new line replays the pop-in and gets a full display time of its own.
            restartDismissTimer();
            runForwardFromZero();
        }
        return;
    }
    m_dismissTimer.stop();
    if (wasVisible) runReverse();
}

QRectF SpeechBubble::shapeRect() const {
    return {kShadowMargin, kShadowMargin, m_shapeSize.width(), m_shapeSize.height()};
}

QPainterPath SpeechBubble::outline() const {
    return bubbleOutline(m_shapeSize).translated(kShadowMargin, kShadowMargin);
}

// The animation value is linear and the easing is applied here, by direction: at t = 0.5 the
// pop-in stands at 1 - 0.125 = 0.875, the fade-out at 0.125. After a finished run the current time
// stays above 0, so the end value holds; m_rendered decides only while the animation stands at
// time 0 without running.
double SpeechBubble::presence() const {
    const double t = m_animation.state() == QAbstractAnimation::Running || m_animation.currentTime() > 0
                         ? m_animation.currentValue().toDouble()
                         : (m_rendered ? 1.0 : 0.0);
    return m_forward ? QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t)
                     : QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
}

QSize SpeechBubble::sizeHint() const {
    return {static_cast<int>(std::ceil(m_shapeSize.width() + 2 * kShadowMargin)),
            static_cast<int>(std::ceil(m_shapeSize.height() + 2 * kShadowMargin))};
}

void SpeechBubble::relayout() {
    const double maxTextWidth = kMaxWidth - kPadLeft - kPadRight;
    const QFontMetricsF metrics(m_font);
    m_lineHeight = 13 * kLineHeightFactor;
    m_lines.clear();

    QTextLayout layout(m_text, m_font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxTextWidth);
        // The rest reaches past this layout line to the end of the text; simplified() turns its
        // line breaks into spaces, so that it can be measured and cut as one line.
        if (m_lines.size() == kMaxLines - 1) {
            // The third line takes the whole rest of the text, cut with an ellipsis if needed.
            const QString rest = m_text.mid(line.textStart()).simplified();
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, maxTextWidth);
            m_lines << elided;
            widest = std::max(widest, metrics.horizontalAdvance(elided));
            break;
        }
        const QString part = m_text.mid(line.textStart(), line.textLength()).trimmed();
        m_lines << part;
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (m_lines.isEmpty()) m_lines << QString();

    // With a line height of 13 * 1.38 = 17.94, two lines make a height of ceil(35.88 + 30) = 66.
    // The width follows the widest line, within the two limits.
    const double width = std::clamp(std::ceil(widest) + kPadLeft + kPadRight, kMinWidth, kMaxWidth);
    const double height = std::ceil(m_lines.size() * m_lineHeight + kPadTop + kPadBottom);
    m_shapeSize = QSizeF(width, height);
    setAccessibleDescription(m_text);
    m_textMarker->setProperty("text", m_lines.join(QLatin1Char('\n')));
    m_textMarker->setAccessibleName(m_text);
    m_shapeMarker->setGeometry(shapeRect().toAlignedRect());
    // Relative to m_shapeMarker, its parent, so the shadow margin is not added again.
    m_textMarker->setGeometry(QRectF(kPadLeft, kPadTop, width - kPadLeft - kPadRight, height - kPadTop - kPadBottom)
                                  .toAlignedRect());
    m_background = QPixmap();
    resize(sizeHint());
    updateGeometry();
    update();
}

void SpeechBubble::runForwardFromZero() {
    m_animation.stop();
    m_forward = true;
    // Set again because runReverse() leaves its own start and end values in the animation.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(kForwardMs);
    m_animation.start();
}

void SpeechBubble::runReverse() {
    // Read before m_forward flips and the animation gets new values, since presence() depends on
    // both.
    const double from = presence() > 0 ? m_animation.currentValue().toDouble() : 0.0;
    m_animation.stop();
    m_forward = false;
    // From wherever the pop-in stands, at the reverse speed.
    m_animation.setStartValue(from);
    m_animation.setEndValue(0.0);
    // A fade from 0.5 takes half of kReverseMs. The least is 1 ms, after which the finished
    // handler hides the widget.
    m_animation.setDuration(std::max(1, static_cast<int>(std::lround(kReverseMs * from))));
    m_animation.start();
}

void SpeechBubble::restartDismissTimer() {
    m_dismissTimer.stop();
    m_dismissTimer.start();
}

void SpeechBubble::renderBackground() {
    const ColorScheme& palette = AppTheme::current().colors;
    const bool dark = AppTheme::current().isDark();
    const QColor fill = withAlpha(mixColors(palette.surfaceContainerHighest, palette.primary, dark ? 0.10 : 0.075),
                                  dark ? 0.92 : 0.94);
    const QColor border = withAlpha(palette.primary, dark ? 0.42 : 0.34);
    const double shadowAlpha = dark ? 0.32 : 0.14;

    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(sizeHint()) * dpr).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kShadowMargin, kShadowMargin);
    const QPainterPath path = bubbleOutline(m_shapeSize);
    // A soft drop shadow: the outline spread in rings that fade outwards, shifted down a little.
    const QPainterPath shadowPath = path.translated(0, 3);
    // Pen widths fall from 9 to 1.5 px, and half of each lies outside the outline: the shadow
    // reaches out 4.5 px and darkens towards the edge, where the strokes overlap.
    for (int ring = 6; ring >= 1; --ring) {
        painter.setPen(QPen(withAlpha(Qt::black, shadowAlpha * 0.22), ring * 1.5, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shadowPath);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Qt::black, shadowAlpha));
    painter.drawPath(shadowPath);
    // The body covers the shadow under it (the bubble is not see-through to its own shadow).
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);

    painter.setFont(m_font);
    painter.setPen(palette.onSurface);
    // The text is part of the cached picture, so it fades and scales with the bubble.
    for (int i = 0; i < m_lines.size(); ++i) {
        const QRectF lineRect(kPadLeft, kPadTop + i * m_lineHeight, m_shapeSize.width() - kPadLeft - kPadRight,
                              m_lineHeight);
        painter.drawText(lineRect, Qt::AlignCenter, m_lines[i]);
    }
    painter.end();
    m_background = QPixmap::fromImage(image);
}

void SpeechBubble::paintEvent(QPaintEvent*) {
    if (!m_rendered) return;
    if (m_background.isNull()) renderBackground();
    const double v = presence();
    if (v <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(v);
    // Slides up 5 px and grows from 96 % about the tail's tip as it appears.
    const QPointF anchor(kShadowMargin + m_shapeSize.width() / 2, kShadowMargin + m_shapeSize.height());
    // At v = 0.5 the picture stands 2.5 px low at 98 % size. The transforms act on it from the
    // last call to the first: the tail's tip goes to the origin, where scaling leaves it fixed,
    // then back to its place, and the slide comes last.
    painter.translate(0, (1 - v) * 5);
    painter.translate(anchor);
    const double scale = 0.96 + 0.04 * v;
    painter.scale(scale, scale);
    painter.translate(-anchor);
    painter.drawPixmap(QPointF(0, 0), m_background);
}

void SpeechBubble::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SpeechBubble::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A press that is dragged off the bubble and released outside does not dismiss it.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Stopped so that the timer does not ask a second time for the same bubble.
    m_dismissTimer.stop();
    Q_EMIT dismissRequested();
}

} // namespace tamora
