/*
 * Builds and drives the pet preview page: a stack of loading, error and scrolling content pages,
 * filled from a model that the owner passes to setModel. A new model rebuilds the action cells if
 * the detail changed in a way that matters to them; render() then pushes the rest into the
 * widgets, and applySizes() fits stage, cells and name to the space. User input travels the other
 * way, through callbacks that are looked up when the event happens, so they may be set or replaced
 * after construction. The stage stacks a still cover and a video clip, and showArtwork() decides
 * which one is seen. Several members are cast back to the private widget classes defined at the
 * top, so they must keep holding those types.
 */
#include "features/common_widgets/widgets/pet_preview_scaffold.h"

#include "base/asset_paths.h"
#include "base/log.h"
#include "core/theme/app_theme.h"
#include "data/models/action_regeneration.h"
#include "media/keyed_clip_player.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "media/widgets/green_screen_key.h"
#include "media/widgets/keyed_clip_view.h"
#include "features/common_widgets/widgets/primary_button.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/styled_label.h"

#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace tamora {

namespace {

// Asks for the theme at each call and stores nothing, so paint code that goes through it picks up
// a changed theme at its next repaint. Icons made in the scaffold's constructor keep the colours
// they were made with.
const ColorScheme& colors() {
    return AppTheme::current().colors;
}

// Measures the top-level window and not the widget itself, so all cells of a page switch size
// together. A window 419 pixels wide is narrow, one of 420 is not.
bool isNarrow(const QWidget* w) {
    return w->window()->width() < 420;
}

// ---------------------------------------------------------------------------------------------
// Cover image: the detail's cover address (trimmed); a large paw without one or when it fails.
// "assets/..." comes from the app's own files, anything else from the shared cover cache, which
// fetches it once, fits it in the box and keys its green screen.
class PetCoverImage final : public QWidget {
public:
    // The shared cache announces addresses to all its listeners, so both handlers compare with the
    // current address. A result for an address that has since been replaced is ignored.
    explicit PetCoverImage(std::function<void(const QString&)> onFailed, QWidget* parent)
        : QWidget(parent), m_onFailed(std::move(onFailed)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("pet_preview_cover"));
        CoverImageCache& cache = CoverImageCache::instance();
        connect(&cache, &CoverImageCache::loaded, this, [this](const QString& url) {
            // The signal carries just the address, so the picture is fetched by a second lookUp(),
            // which asks for the size the widget has now and not the one it had at the request.
            if (url == m_address) lookUp();
        });
        connect(&cache, &CoverImageCache::failed, this, [this](const QString& url) {
            if (url == m_address) setFailed();
        });
    }

    // Trimming comes before the comparison, so an address that differs in outer spaces counts as
    // the same. The early return lets renderStage() call this on each render without reloading,
    // and it also keeps a failed address failed until a different one is set. An empty address
    // leaves the paw on show.
    void setAddress(const QString& raw) {
        const QString address = raw.trimmed();
        if (address == m_address) return;
        m_address = address;
        // Must be cleared before lookUp(), which returns at once while the flag is set; otherwise
        // one failure would block the addresses after it.
        m_failed = false;
        m_picture = QPixmap();
        lookUp();
        update();
    }
    bool showsPicture() const { return !m_picture.isNull(); }

protected:
    // The picture on show stays until the one for the new size is there.
    void resizeEvent(QResizeEvent*) override { lookUp(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_picture.isNull()) {
            // The pixmap counts device pixels, so its size is first brought back to logical ones.
            // A 600x400 picture at ratio 2 is 300x200; in a 200x200 widget it is drawn at about
            // 200x133 and centred. The scaling also fits a picture made for an earlier size until
            // the new one arrives.
            const QSizeF size = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
            QRectF target(QPointF(0, 0), size.scaled(QSizeF(rect().size()), Qt::KeepAspectRatio));
            target.moveCenter(QRectF(rect()).center());
            p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
            return;
        }
        // The paw takes half of the smaller side, at most 96: a 300x150 box gives 75. A side of 0
        // or 1 gives 0, and nothing is drawn.
        const int side = std::min(96, std::min(width(), height()) / 2);
        if (side <= 0) return;
        const QPixmap paw = AppIcons::pixmap(QStringLiteral("pets"), withAlpha(colors().primary, 0.5), side, devicePixelRatioF());
        p.drawPixmap(QRect(QPoint((width() - side) / 2, (height() - side) / 2), QSize(side, side)), paw);
    }

private:
    void lookUp() {
        // Without an area there is no size to ask for. An address set before the first layout
        // therefore waits here, and resizeEvent() calls again once the widget has its size.
        if (m_address.isEmpty() || m_failed || width() <= 0 || height() <= 0) return;
        if (m_address.startsWith(QStringLiteral("assets/"))) {
            QImage image(assetPath(m_address));
            if (image.isNull()) {
                setFailed();
                return;
            }
            // Scaled to device pixels before keying, so the key works on the size that is shown: a
            // 200x100 box at ratio 1.5 means fitting into 300x150. The ratio is then set on the
            // pixmap, which paintEvent() needs to get back to logical pixels.
            image = image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Not animated, because keyed() is read straight after submit(). An animated key may
            // hold a frame back for its interval, and the result would not be there yet.
            GreenScreenKey key(false);
            key.submit(image);
            m_picture = QPixmap::fromImage(key.keyed());
            m_picture.setDevicePixelRatio(devicePixelRatioF());
            update();
            return;
        }
        CoverImageCache& cache = CoverImageCache::instance();
        // A hit is used at once and a miss starts a request. Its answer comes back through the
        // cache's loaded or failed signal, and loaded leads here again, this time to a hit if the
        // size is still the same.
        if (auto found = cache.find(m_address, size(), CoverFit::fit, devicePixelRatioF())) {
            m_picture = *found;
            update();
        } else if (cache.hasFailed(m_address)) {
            // The cache does not try a failed address again, and says nothing more about it.
            setFailed();
        } else {
            cache.request(m_address, size(), CoverFit::fit, devicePixelRatioF());
        }
    }
    // The flag makes one report out of repeated failures of the same address, and lookUp() stops
    // trying until setAddress() brings another one. Dropping the picture brings the paw back.
    void setFailed() {
        if (m_failed) return;
        m_failed = true;
        m_picture = QPixmap();
        update();
        // Reported after this frame: the page may reload, which must not happen while painting.
        QPointer<PetCoverImage> self(this);
        // Copied now because the address may have been replaced by the time the timer fires; the
        // report must still name the one that failed.
        const QString address = m_address;
        QTimer::singleShot(0, this, [self, address] {
            if (self && self->m_onFailed) self->m_onFailed(address);
        });
    }

    std::function<void(const QString&)> m_onFailed;
    QString m_address;
    QPixmap m_picture;
    // Belongs to the current address: set by setFailed() and cleared when setAddress() takes a
    // different one.
    bool m_failed = false;
};

// ---------------------------------------------------------------------------------------------
// The rounded panel of the stage.
class HeroPanel final : public QWidget {
public:
    explicit HeroPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the middle of the one-pixel outline on pixel centres. Drawn
        // along the widget's edge itself, half of the line would fall outside and be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 28, 28);
        QLinearGradient fill(QPointF(0, 0), QPointF(0, height()));
        fill.setColorAt(0, withAlpha(colors().surfaceContainerLowest, 0.75));
        fill.setColorAt(1, withAlpha(colors().primaryContainer, 0.55));
        p.fillPath(path, fill);
        p.setPen(QPen(withAlpha(colors().outlineVariant, 0.6), 1));
        p.drawPath(path);
    }
};

// ---------------------------------------------------------------------------------------------
// The small rotating-arrows badge of a cell whose action is being regenerated.
class RotatingBadge final : public QWidget {
public:
    explicit RotatingBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A step of 12 degrees each 40 ms makes 30 steps, so one turn takes about 1.2 seconds.
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    // Tied to the show and hide events, so a badge that is not on screen costs no repaints.
    // Callers just change the visibility and need not start or stop anything.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().tertiary);
        p.drawEllipse(rect());
        // Moves the origin to the centre before rotating, so the icon turns about its own middle.
        // This is why it is then drawn from -7 to 7.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle);
        const QPixmap icon = AppIcons::pixmap(QStringLiteral("autorenew"), colors().onTertiary, 14, devicePixelRatioF());
        p.drawPixmap(QRectF(-7, -7, 14, 14), icon, QRectF(icon.rect()));
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// ---------------------------------------------------------------------------------------------
// One grid cell: a circle with the slot's icon and the label below. Pressing it (mouse, keyboard
// or the accessibility bridge) asks to preview the action; the page decides what is selected.
class ActionCell final : public QAbstractButton {
public:
    ActionCell(const PetPreviewItem& item, QWidget* parent) : QAbstractButton(parent), m_item(item) {
        setObjectName(QStringLiteral("pet_detail_action_") + item.slot.key);
        setText(item.slot.label);
        setAccessibleName(QStringLiteral("预览") + item.slot.label);
        setToolTip(QStringLiteral("预览") + item.slot.label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setEnabled(item.action.url.has_value());
        m_fill = new QVariantAnimation(this);
        m_fill->setDuration(180);
        m_fill->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_fill, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_current = targetFill();
        m_badge = new RotatingBadge(this);
        m_badge->setObjectName(QStringLiteral("pet_detail_regenerating_") + item.slot.key);
        m_badge->hide();
    }

    const PetPreviewItem& item() const { return m_item; }

    // Called for each cell on every selection update. Returning when nothing changes keeps a
    // running fade from being restarted by an unrelated render.
    void setSelectedCell(bool selected) {
        if (isChecked() == selected) return;
        setChecked(selected);
        animateFill();
    }
    // An empty text hides the badge, any other text shows it and serves as tooltip and accessible
    // name. Showing and hiding also starts and stops its rotation.
    void setBadgeText(const QString& text) {
        m_badge->setVisible(!text.isEmpty());
        m_badge->setToolTip(text);
        m_badge->setAccessibleName(text);
        placeBadge();
    }

protected:
    // Selection belongs to the page: a press asks for it but never toggles the cell itself.
    void nextCheckState() override {}
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) animateFill();
        QAbstractButton::changeEvent(event);
    }
    void resizeEvent(QResizeEvent*) override { placeBadge(); }
    void paintEvent(QPaintEvent*) override {
        const bool narrow = isNarrow(this);
        const int circle = narrow ? 50 : 58;
        const int icon = narrow ? 26 : 29;
        const int labelSize = narrow ? 13 : 14;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc((width() - circle) / 2.0, 6, circle, circle);
        // While a fade runs its in-between colour is painted; at rest the colour is worked out
        // from the checked and enabled state, so it also follows a changed theme.
        const QColor fill = m_fill->state() == QAbstractAnimation::Running ? m_fill->currentValue().value<QColor>()
                                                                           : targetFill();
        if (isChecked()) {
            // A soft shadow in the primary colour under the selected circle.
            for (int i = 3; i >= 1; --i) {
                p.setPen(Qt::NoPen);
                // Drawn from the largest ellipse to the smallest: grown by 6 pixels at opacity
                // 0.07, by 4 at 0.14 and by 2 at 0.21. They overlap, so the shadow is densest near
                // the circle and fades outwards.
                p.setBrush(withAlpha(colors().primary, 0.07 * (4 - i)));
                p.drawEllipse(disc.translated(0, 3).adjusted(-i * 2, -i * 2, i * 2, i * 2));
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(disc);
        if (hasFocus()) {
            p.setPen(QPen(colors().primary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(disc.adjusted(-3, -3, 3, 3));
        }
        const QColor iconColor = isChecked()   ? colors().onPrimary
                                 : isEnabled() ? colors().onPrimaryContainer
                                               : withAlpha(colors().onSurfaceVariant, 0.38);
        const QPixmap pixmap = AppIcons::pixmap(previewSlotIconName(m_item.slot.key), iconColor, icon, devicePixelRatioF());
        p.drawPixmap(QRectF(disc.center().x() - icon / 2.0, disc.center().y() - icon / 2.0, icon, icon), pixmap,
                     QRectF(pixmap.rect()));
        QFont font = this->font();
        font.setPixelSize(labelSize);
        font.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
        p.setFont(font);
        p.setPen(isEnabled() ? colors().onSurface : withAlpha(colors().onSurface, 0.38));
        const QRectF labelRect(0, disc.bottom() + 6, width(), labelSize + 8);
        p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(font).elidedText(m_item.slot.label, Qt::ElideRight, width()));
    }

private:
    QColor targetFill() const {
        if (isChecked()) return colors().primary;
        if (isEnabled()) return colors().primaryContainer;
        return withAlpha(colors().primaryContainer, 0.4);
    }
    // Fades from whatever colour is on screen to the one the present state asks for, so the state
    // must be changed before this is called.
    void animateFill() {
        // Read before stop(), while the animation still counts as running. A fade interrupted
        // halfway then continues from its halfway colour and does not jump to an end colour first.
        const QColor from = m_fill->state() == QAbstractAnimation::Running ? m_fill->currentValue().value<QColor>() : m_current;
        m_fill->stop();
        m_current = targetFill();
        m_fill->setStartValue(from);
        m_fill->setEndValue(m_current);
        m_fill->start();
    }
    // The circle sizes and the top offset of 6 repeat those in paintEvent() and must change with
    // them. The factor 0.7071 is the cosine of 45 degrees: with a cell 80 wide and a circle of 58,
    // the badge's centre is near (60.5, 14.5), and the 20 pixel badge is moved to (51, 4).
    void placeBadge() {
        const int circle = isNarrow(this) ? 50 : 58;
        const qreal r = circle / 2.0;
        // Upper right of the circle, on its rim.
        const QPointF centre(width() / 2.0 + r * 0.7071, 6 + r - r * 0.7071);
        m_badge->move(qRound(centre.x() - m_badge->width() / 2.0), qRound(centre.y() - m_badge->height() / 2.0));
        m_badge->raise();
    }

    PetPreviewItem m_item;
    QVariantAnimation* m_fill;
    // The colour the last fade was heading for, used as the start of the next one when no fade is
    // running.
    QColor m_current;
    RotatingBadge* m_badge;
};

// Everything the scaffold writes is the pet's or the server's text: shown as typed.
QLabel* textLabel(const QString& text, int pixelSize, int weight, QWidget* parent) {
    auto* label = new PlainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    return label;
}

void announceName(QWidget* widget, const QString& name) {
    // render() comes through here each time, even if the name is the same. Without this return,
    // assistive technology would be told of a change that did not happen.
    if (widget->accessibleName() == name) return;
    widget->setAccessibleName(name);
    // The stage is a live region: assistive technology hears what is being previewed.
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// =============================================================================================
// PetPreviewPrimaryButton

PetPreviewPrimaryButton::PetPreviewPrimaryButton(const QString& key, const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(key);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(withAlpha(AppTheme::current().colors.primary, 0.35));
    setGraphicsEffect(shadow);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A busy button stays enabled and keeps its full colour, so clicks still arrive and have
        // to be dropped here.
        if (m_onPressed && !m_busy) m_onPressed();
    });
    // Nothing can be pressed until setOnPressed() supplies a callback.
    setEnabled(false);
}

// The callback decides the enabled state: an empty function disables the button and switches its
// shadow off, a real one turns both on again.
void PetPreviewPrimaryButton::setOnPressed(std::function<void()> onPressed) {
    m_onPressed = std::move(onPressed);
    setEnabled(static_cast<bool>(m_onPressed));
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) shadow->setEnabled(isEnabled());
}

void PetPreviewPrimaryButton::setBusy(bool busy) {
    // Keeps the timer starts and stops in pairs. A second call with true would otherwise start
    // another timer and lose the id of the first, which could then no longer be stopped.
    if (m_busy == busy) return;
    m_busy = busy;
    if (busy) {
        m_spinTimer = startTimer(16);
        setAccessibleDescription(QStringLiteral("处理中"));
    } else {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
        setAccessibleDescription({});
    }
    update();
}

QSize PetPreviewPrimaryButton::sizeHint() const {
    return {240, 64};
}

QSize PetPreviewPrimaryButton::minimumSizeHint() const {
    return {120, 64};
}

void PetPreviewPrimaryButton::timerEvent(QTimerEvent* event) {
    // The base class runs timers of its own on this object, for instance for auto-repeat, so ids
    // other than the spinner's are passed on to it.
    if (event->timerId() != m_spinTimer) return QAbstractButton::timerEvent(event);
    // Steps of 6 degrees each 16 ms, which is 60 steps or just under a second for a full turn.
    m_angle = (m_angle + 6) % 360;
    update();
}

void PetPreviewPrimaryButton::paintEvent(QPaintEvent*) {
    const ColorScheme& c = AppTheme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = isEnabled() ? c.primary : withAlpha(c.onSurface, 0.12);
    if (isDown()) fill = mixColors(fill, c.onPrimary, 0.12);
    else if (underMouse() && isEnabled()) fill = mixColors(fill, c.onPrimary, 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // A radius of half the height turns the ends into half circles. At the hinted height of 64 the
    // area is 62 high, so the radius is 31.
    p.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(c.onPrimary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(3, 3, -3, -3), area.height() / 2 - 3, area.height() / 2 - 3);
    }
    const QColor ink = isEnabled() ? c.onPrimary : withAlpha(c.onSurface, 0.38);
    if (m_busy) {
        const QRectF spin(area.center().x() - 12, area.center().y() - 12, 24, 24);
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree, counterclockwise. The minus sign makes the
        // spinner turn clockwise: at 30 degrees the arc starts at -480 and spans 1600, which is
        // 100 degrees.
        p.drawArc(spin, -m_angle * 16, 100 * 16);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(area, Qt::AlignCenter, text());
}

// =============================================================================================
// PetPreviewScaffold

PetPreviewScaffold::PetPreviewScaffold(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pet_preview_scaffold"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // App bar.
    m_appBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_appBar);
    bar->setContentsMargins(8, 8, 12, 4);
    m_back = new QToolButton(m_appBar);
    m_back->setAutoRaise(true);
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(44, 44);
    m_back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), colors().onSurface, 24));
    // Stays disabled until setBackButton() brings a callback.
    m_back->setEnabled(false);
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_onBack) m_onBack();
    });
    bar->addWidget(m_back);
    bar->addStretch(1);
    root->addWidget(m_appBar);

    m_body = new QStackedWidget(this);
    root->addWidget(m_body, 1);

    // Loading: a centred spinner.
    m_loadingPage = new QWidget(m_body);
    {
        auto* l = new QVBoxLayout(m_loadingPage);
        l->addStretch(1);
        l->addWidget(new ProgressSpinner(40, m_loadingPage), 0, Qt::AlignHCenter);
        l->addStretch(1);
    }
    m_body->addWidget(m_loadingPage);

    // No detail: the error body.
    m_errorPage = new QWidget(m_body);
    {
        auto* l = new QVBoxLayout(m_errorPage);
        l->setContentsMargins(32, 24, 32, 24);
        l->setSpacing(16);
        l->addStretch(1);
        auto* paw = new QLabel(m_errorPage);
        paw->setPixmap(AppIcons::pixmap(QStringLiteral("pets"), withAlpha(colors().primary, 0.6), 72));
        paw->setAlignment(Qt::AlignCenter);
        l->addWidget(paw);
        m_errorText = textLabel(QString(), 15, QFont::Medium, m_errorPage);
        m_errorText->setObjectName(QStringLiteral("pet_preview_error_text"));
        m_errorText->setWordWrap(true);
        m_errorText->setAlignment(Qt::AlignCenter);
        l->addWidget(m_errorText);
        auto* retry = new PrimaryButton(QStringLiteral("重试"), QString(), m_errorPage);
        retry->setObjectName(QStringLiteral("pet_preview_retry"));
        retry->setAction([this] {
            if (m_onRetry) m_onRetry();
        });
        l->addWidget(retry, 0, Qt::AlignHCenter);
        l->addStretch(1);
    }
    m_body->addWidget(m_errorPage);

    buildContent();
    // The page starts on the spinner and stays there until the first setModel() chooses another
    // page.
    m_body->setCurrentWidget(m_loadingPage);

    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works while the keyboard focus is in the scaffold or one of its children, so it
    // leaves the key to other parts of the window.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, &PetPreviewScaffold::triggerRefresh);
}

PetPreviewScaffold::~PetPreviewScaffold() = default;

void PetPreviewScaffold::buildContent() {
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("pet_preview_scroll"));
    m_scroll->setAccessibleName(QStringLiteral("宠物详情"));
    // The content follows the viewport's width, which together with the hidden horizontal bar
    // means that the page scrolls just vertically and its widgets have to fit the width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The filter sees the viewport's events before the scroll area does; eventFilter() uses it for
    // the wheel and for width changes.
    m_scroll->viewport()->installEventFilter(this);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TranslucentBackground);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 4, 20, 28);
    m_column->setSpacing(16);

    // Shown while a refresh of a loaded detail runs.
    m_refreshIndicator = new ProgressSpinner(24, content);
    m_refreshIndicator->hide();
    m_column->addWidget(m_refreshIndicator, 0, Qt::AlignHCenter);

    // Stage and hero preview.
    m_stage = new QWidget(content);
    m_stage->setObjectName(QStringLiteral("pet_preview_stage"));
    auto* stageLayout = new QVBoxLayout(m_stage);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    m_hero = new HeroPanel(m_stage);
    m_hero->setObjectName(QStringLiteral("pet_detail_stage_action_cover"));
    stageLayout->addWidget(m_hero);
    auto* heroLayout = new QGridLayout(m_hero);
    heroLayout->setContentsMargins(12, 12, 12, 12);
    m_cover = new PetCoverImage([this](const QString& address) { coverFailed(address); }, m_hero);
    // Cover, clip, spinner and notice share this one grid cell and so lie on top of each other.
    // Children created later are drawn above earlier ones, so the order here keeps the spinner and
    // the notice over the picture.
    heroLayout->addWidget(m_cover, 0, 0);
    auto* clip = new KeyedClipView(m_hero);
    clip->setObjectName(QStringLiteral("pet_preview_clip"));
    clip->hide();
    // clipSide() and setVideoPlayer() cast this member back to KeyedClipView, so nothing else may
    // be put here.
    m_clipView = clip;
    heroLayout->addWidget(m_clipView, 0, 0);
    m_stageSpinner = new ProgressSpinner(22, m_hero);
    m_stageSpinner->hide();
    heroLayout->addWidget(m_stageSpinner, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    m_notice = textLabel(QString(), 13, QFont::Medium, m_hero);
    m_notice->setObjectName(QStringLiteral("pet_preview_notice"));
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->hide();
    heroLayout->addWidget(m_notice, 0, 0, Qt::AlignBottom);
    m_column->addWidget(m_stage);

    // Identity: name (one line) with the rename button, then the description.
    auto* identity = new QWidget(content);
    auto* idLayout = new QVBoxLayout(identity);
    idLayout->setContentsMargins(4, 0, 4, 0);
    idLayout->setSpacing(6);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    m_name = textLabel(QString(), 28, QFont::Bold, identity);
    m_name->setObjectName(QStringLiteral("pet_preview_name"));
    // Ignoring the size hint keeps a long name from widening the row. The label takes the width
    // left beside the rename button, and that width is what the name is shortened to.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(m_name, 1);
    m_rename = new QToolButton(identity);
    m_rename->setObjectName(QStringLiteral("pet_detail_rename"));
    m_rename->setToolTip(QStringLiteral("修改宠物名字"));
    m_rename->setAccessibleName(QStringLiteral("修改宠物名字"));
    m_rename->setAutoRaise(true);
    m_rename->setIconSize(QSize(22, 22));
    m_rename->setFixedSize(40, 40);
    m_rename->setIcon(AppIcons::icon(QStringLiteral("edit"), colors().primary, 22));
    m_rename->hide();
    connect(m_rename, &QToolButton::clicked, this, [this] {
        if (m_onRename) m_onRename();
    });
    nameRow->addWidget(m_rename);
    m_renameSpinner = new ProgressSpinner(20, identity);
    m_renameSpinner->hide();
    nameRow->addWidget(m_renameSpinner);
    idLayout->addLayout(nameRow);
    m_description = textLabel(QString(), 15, QFont::Normal, identity);
    m_description->setObjectName(QStringLiteral("pet_preview_description"));
    m_description->setWordWrap(true);
    idLayout->addWidget(m_description);
    m_column->addWidget(identity);

    // Inline error.
    m_inlineError = new QFrame(content);
    m_inlineError->setObjectName(QStringLiteral("pet_preview_inline_error"));
    {
        auto* l = new QHBoxLayout(m_inlineError);
        l->setContentsMargins(14, 12, 14, 12);
        l->setSpacing(10);
        auto* icon = new QLabel(m_inlineError);
        icon->setObjectName(QStringLiteral("pet_preview_inline_error_icon"));
        l->addWidget(icon, 0, Qt::AlignTop);
        m_inlineErrorText = textLabel(QString(), 14, QFont::Medium, m_inlineError);
        m_inlineErrorText->setWordWrap(true);
        m_inlineErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->addWidget(m_inlineErrorText, 1);
    }
    m_inlineError->hide();
    m_column->addWidget(m_inlineError);

    // Action grid.
    m_gridHeading = textLabel(QStringLiteral("动作预览"), 18, QFont::Bold, content);
    m_gridHeading->hide();
    m_column->addWidget(m_gridHeading);
    m_grid = new QWidget(content);
    m_grid->setObjectName(QStringLiteral("pet_preview_actions"));
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    // applySizes() calculates with this gap of 4 and with four columns, and renderGrid() places
    // cells by the same four. All of these have to change together.
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(12);
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    m_grid->hide();
    m_column->addWidget(m_grid);

    // The page's primary control.
    m_primarySlot = new QWidget(content);
    auto* primary = new QVBoxLayout(m_primarySlot);
    // Room for the button's shadow, which is drawn outside it and clipped to this slot.
    primary->setContentsMargins(0, 8, 0, 20);
    m_column->addWidget(m_primarySlot);
    // Takes up the spare height on a tall window, so the widgets above keep their height and stay
    // at the top.
    m_column->addStretch(1);

    m_scroll->setWidget(content);
    m_body->addWidget(m_scroll);
}

void PetPreviewScaffold::setModel(const PetPreviewModel& model) {
    // Both comparisons need the previous model, so they are made before it is overwritten.
    const bool selectedChanged = model.selectedActionKey != m_model.selectedActionKey;
    // Covers a detail that appears or goes away, and otherwise the actions, leveling and version.
    // A new name, description or cover does not count, because render() updates those without
    // touching the cells.
    const bool detailChanged = model.detail.has_value() != m_model.detail.has_value() ||
                               (model.detail && !(model.detail->actions == m_model.detail->actions &&
                                                  model.detail->leveling == m_model.detail->leveling &&
                                                  model.detail->version == m_model.detail->version));
    m_model = model;
    // Runs before m_items is replaced, since the tapped slot has to be found among the items it
    // was tapped in. If the slot "headpat" holds the action "pet_head" and the page now selects
    // "pet_head", the tap was confirmed and stays; another key, or none, drops it.
    if (selectedChanged && m_ownSelection) {
        // The page moved to another action than the tapped cell's: the tap no longer decides.
        const auto own = std::find_if(m_items.begin(), m_items.end(),
                                      [this](const PetPreviewItem& i) { return i.slot.key == *m_ownSelection; });
        if (own == m_items.end() || !m_model.selectedActionKey || own->action.key != *m_model.selectedActionKey) {
            m_ownSelection.reset();
        }
    }
    // Rebuilding deletes the cells, along with keyboard focus and running fades, so it is kept to
    // the cases that need it.
    if (detailChanged) {
        m_items = m_model.detail ? previewActionItems(*m_model.detail) : QList<PetPreviewItem>{};
        renderGrid();
    }
    render();
}

// A loaded detail wins over loading and error: a refresh then shows the small indicator and a
// failure the inline box, while the content stays in view. The full loading and error pages appear
// just when there is no detail. Selection, badges and sizes come last because they work on the
// cells and texts set before.
void PetPreviewScaffold::render() {
    if (m_model.detail) {
        m_body->setCurrentWidget(m_scroll);
    } else if (m_model.loading) {
        m_body->setCurrentWidget(m_loadingPage);
    } else {
        m_errorText->setText(m_model.error.value_or(QStringLiteral("详情不可用")));
        m_body->setCurrentWidget(m_errorPage);
    }
    m_refreshIndicator->setVisible(m_model.detail && m_model.loading);
    renderStage();
    renderIdentity();
    const bool hasError = m_model.error.has_value() && m_model.detail.has_value();
    if (hasError) {
        const ColorScheme& c = colors();
        // Written anew whenever an error is shown, so the box takes the current theme's colours.
        // The object name in the selectors limits the style to this frame and its labels.
        m_inlineError->setStyleSheet(QStringLiteral("#pet_preview_inline_error { background: %1; border-radius: 14px; }"
                                                    "#pet_preview_inline_error QLabel { color: %2; background: transparent; }")
                                         .arg(c.errorContainer.name(), c.onErrorContainer.name()));
        m_inlineError->findChild<QLabel*>(QStringLiteral("pet_preview_inline_error_icon"))
            ->setPixmap(AppIcons::pixmap(QStringLiteral("error"), c.onErrorContainer, 20));
        m_inlineErrorText->setText(*m_model.error);
        m_inlineError->setAccessibleName(*m_model.error);
    }
    m_inlineError->setVisible(hasError);
    m_gridHeading->setVisible(!m_items.isEmpty());
    m_grid->setVisible(!m_items.isEmpty());
    updateSelection();
    refreshBadges();
    updateAppBarWidget();
    applySizes();
}

void PetPreviewScaffold::renderStage() {
    const std::optional<QString>& key = m_model.selectedActionKey;
    QString label;
    if (key && m_model.detail) {
        const auto it = m_model.detail->actionsByKey.find(*key);
        // An action the detail does not know is announced by its raw key, so the stage is not left
        // without a label.
        label = it != m_model.detail->actionsByKey.end() ? it->second.label : *key;
    }
    m_hero->setObjectName(QStringLiteral("pet_detail_stage_action_") + (key ? *key : QStringLiteral("cover")));
    const QString name = m_model.detail ? m_model.detail->name : QString();
    announceName(m_hero, key ? QStringLiteral("正在预览") + label : name + QStringLiteral("宠物预览"));
    // May be called on every render, because the cover ignores an address it already has. Without
    // a detail or a cover the empty string clears the picture.
    static_cast<PetCoverImage*>(m_cover)->setAddress(m_model.detail ? m_model.detail->coverUrl.value_or(QString()) : QString());
    m_stageSpinner->setVisible(m_model.videoLoading);
    if (m_model.notice) {
        const ColorScheme& c = colors();
        // The background is written with its alpha channel, since the default colour name leaves
        // it out and the notice would become opaque.
        m_notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 8px 12px; }")
                                    .arg(withAlpha(c.inverseSurface, 0.85).name(QColor::HexArgb), c.surface.name()));
        m_notice->setText(*m_model.notice);
    }
    m_notice->setVisible(m_model.notice.has_value());
    showArtwork();
}

// Shows one of the two and hides the other. No player, a player without a frame, or a frame of
// zero width all leave the cover on show, so the stage does not go blank while a clip loads.
void PetPreviewScaffold::showArtwork() {
    // The clip replaces the cover once its player has a picture.
    const bool clip = m_player && m_player->hasFrame() && m_player->currentFrameSize().width() > 0;
    m_clipView->setVisible(clip);
    m_cover->setVisible(!clip);
}

// The player stays the caller's: a replaced one is let go but not deleted, unlike the widgets
// given to the setters below. Null is allowed and brings the cover back.
void PetPreviewScaffold::setVideoPlayer(KeyedClipPlayer* player) {
    if (player == m_player) return;
    // Cuts off the previous player first, so that its later frames cannot switch the artwork of
    // the new one.
    disconnect(m_playerFrames);
    m_player = player;
    auto* view = static_cast<KeyedClipView*>(m_clipView);
    view->setPlayer(player);
    if (player) {
        m_playerFrames = connect(player, &KeyedClipPlayer::frameChanged, this, [this] {
            // Just the first picture has to swap cover and clip. Once the clip is visible, further
            // frames skip the work.
            if (!m_clipView->isVisible()) showArtwork();
        });
    }
    showArtwork();
}

void PetPreviewScaffold::renderIdentity() {
    // setOnRename() may come before the first model, when there is no name to show. The old texts
    // can stay, because the content page is not in front without a detail.
    if (!m_model.detail) return;
    const QString& name = m_model.detail->name;
    setPlainToolTip(m_name, name);
    m_name->setAccessibleName(name);
    // The label may have little or no width before its first layout, so at least 40 pixels are
    // assumed. applySizes() shortens the full name again when the width changes.
    const int available = std::max(40, m_name->width());
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, available));
    m_rename->setVisible(static_cast<bool>(m_onRename) && !m_model.renaming);
    m_renameSpinner->setVisible(static_cast<bool>(m_onRename) && m_model.renaming);
    m_description->setText(previewDescription(*m_model.detail));
}

// Replaces all cells with new ones for m_items. The new cells have no selection, badge or height
// yet; setModel() calls render() right afterwards, which supplies them.
void PetPreviewScaffold::renderGrid() {
    auto* grid = static_cast<QGridLayout*>(m_grid->layout());
    for (QAbstractButton* cell : std::as_const(m_cells)) {
        grid->removeWidget(cell);
        delete cell;
    }
    m_cells.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        auto* cell = new ActionCell(m_items[i], m_grid);
        // The captured index stays valid because m_items and the cells are replaced together in
        // setModel().
        connect(cell, &QAbstractButton::clicked, this, [this, i] { onCellClicked(i); });
        // Fills row by row: item 5 lands in row 1, column 1.
        grid->addWidget(cell, i / 4, i % 4);
        m_cells.append(cell);
    }
    // A tapped slot that the new detail no longer offers is forgotten, and the selection follows
    // the model again.
    if (m_ownSelection &&
        std::none_of(m_items.begin(), m_items.end(), [this](const PetPreviewItem& i) { return i.slot.key == *m_ownSelection; })) {
        m_ownSelection.reset();
    }
}

// The tapped slot goes before the model, which knows an action but not the slot. Matching by
// action takes the first slot that fits, so if two slots shared a canonical key, the tap is what
// keeps the mark on the one that was pressed. Returns no value when nothing matches, and then no
// cell is marked.
std::optional<QString> PetPreviewScaffold::selectedSlotKey() const {
    if (m_ownSelection) return m_ownSelection;
    if (!m_model.selectedActionKey) return std::nullopt;
    // Slots and the pet's actions meet by canonical key ("headpat" is the slot of "pet_head").
    const QString selected = canonicalRegenerationActionKey(*m_model.selectedActionKey);
    for (const PetPreviewItem& item : m_items) {
        if (canonicalRegenerationActionKey(item.slot.key) == selected) return item.slot.key;
    }
    return std::nullopt;
}

void PetPreviewScaffold::updateSelection() {
    const std::optional<QString> selected = selectedSlotKey();
    for (QAbstractButton* cell : std::as_const(m_cells)) {
        auto* c = static_cast<ActionCell*>(cell);
        c->setSelectedCell(selected && c->item().slot.key == *selected);
    }
}

void PetPreviewScaffold::onCellClicked(int index) {
    if (index < 0 || index >= m_items.size()) return;
    // A copy, not a reference: the callback may lead to setModel(), which replaces m_items while
    // the action's key is still in use.
    const PetPreviewItem item = m_items[index];
    if (!item.action.url) return;
    // Marks the cell at once, without waiting for the page's answer. When the page changes its
    // selected action, setModel() either confirms the tap or drops it.
    m_ownSelection = item.slot.key;
    updateSelection();
    if (m_onSelectAction) m_onSelectAction(item.action.key);
}

void PetPreviewScaffold::setBackButton(const QString& key, const QString& tooltip, std::function<void()> onBack) {
    m_back->setObjectName(key);
    m_back->setToolTip(tooltip);
    m_back->setAccessibleName(tooltip);
    m_onBack = std::move(onBack);
    m_back->setEnabled(static_cast<bool>(m_onBack));
}

void PetPreviewScaffold::setOnRename(std::function<void()> onRename) {
    m_onRename = std::move(onRename);
    renderIdentity();
    // renderIdentity() returns early without a detail, so the rename controls are hidden here as
    // well.
    if (!m_onRename) {
        m_rename->hide();
        m_renameSpinner->hide();
    }
}

// Takes ownership: the previous widget is deleted and the new one becomes a child of the slot.
// Passing the same pointer again must return first, or the widget would be deleted and then
// inserted. Null just empties the slot.
void PetPreviewScaffold::setPrimaryWidget(QWidget* widget) {
    if (widget == m_primary) return;
    delete m_primary.data();
    m_primary = widget;
    if (widget) {
        widget->setParent(m_primarySlot);
        m_primarySlot->layout()->addWidget(widget);
        widget->show();
    }
}

void PetPreviewScaffold::setStatusWidget(QWidget* widget) {
    if (widget == m_statusWidget) return;
    delete m_statusWidget.data();
    m_statusWidget = widget;
    // The place is looked up from the inline error's index, so the status stays directly below it
    // whatever is added higher up. Inserting into the layout also makes the widget a child of the
    // content.
    if (widget) m_column->insertWidget(m_column->indexOf(m_inlineError) + 1, widget);
}

void PetPreviewScaffold::setAppBarWidget(QWidget* widget) {
    if (widget == m_appBarWidget) return;
    delete m_appBarWidget.data();
    m_appBarWidget = widget;
    if (widget) {
        widget->setParent(m_appBar);
        m_appBar->layout()->addWidget(widget);
    }
    updateAppBarWidget();
}

void PetPreviewScaffold::updateAppBarWidget() {
    // Visible while a detail is loaded and an action is selected; with the plain cover on the
    // stage it stays hidden. render() repeats this for each new model.
    if (m_appBarWidget) m_appBarWidget->setVisible(m_model.detail && m_model.selectedActionKey);
}

// The function is kept and asked again for each cell on every render, so it should be cheap. An
// empty text from it, or no function at all, hides the badge.
void PetPreviewScaffold::setActionBadge(std::function<QString(const PetPreviewItem&)> badgeText) {
    m_badgeText = std::move(badgeText);
    refreshBadges();
}

void PetPreviewScaffold::refreshBadges() {
    for (QAbstractButton* cell : std::as_const(m_cells)) {
        auto* c = static_cast<ActionCell*>(cell);
        c->setBadgeText(m_badgeText ? m_badgeText(c->item()) : QString());
    }
}

// Gives a length in device pixels. The fallback takes off 24 for the hero layout's margins of 12
// above and below: a stage 300 high at ratio 1.5 gives (300 - 24) * 1.5 = 414.
int PetPreviewScaffold::clipSide() const {
    auto* view = static_cast<KeyedClipView*>(m_clipView);
    if (view->width() > 1 && view->height() > 1) return view->decodeSide();
    // Not laid out yet: the stage's height (its smaller side) less the panel's padding.
    return static_cast<int>(std::ceil((previewStageHeight(window()->size()) - 24) * devicePixelRatioF()));
}

void PetPreviewScaffold::triggerRefresh() {
    // Shared by the refresh key and the wheel pull. Without a detail it does nothing; the error
    // page has its own retry button for that case.
    if (m_model.detail && m_onRefresh) m_onRefresh();
}

void PetPreviewScaffold::coverFailed(const QString& address) {
    // One report per failed address: a reload that brings the same address again stays quiet.
    if (address == m_failedCover) return;
    // Stored before the callback runs, so the address already counts as reported if the page
    // reacts at once. Just the latest one is remembered: if A fails, then B, then A again, that
    // makes three reports.
    m_failedCover = address;
    if (m_onCoverError) m_onCoverError();
}

void PetPreviewScaffold::applySizes() {
    m_stage->setFixedHeight(previewStageHeight(window()->size()));
    // The 40 pixels are the column's side margins of 20 each.
    const int gridWidth = m_grid->width() > 0 ? m_grid->width() : std::max(0, m_scroll->viewport()->width() - 40);
    // Takes off the three gaps between four columns. A grid 340 wide gives (340 - 12) / 4 = 82 per
    // cell and a height of 82 / 0.82 = 100. The lower bound of 1 keeps a very narrow grid from
    // giving a zero or negative size.
    const int cellWidth = std::max(1, (gridWidth - 3 * 4) / 4);
    const int cellHeight = static_cast<int>(std::lround(cellWidth / 0.82));
    for (QAbstractButton* cell : std::as_const(m_cells)) cell->setFixedHeight(cellHeight);
    if (m_model.detail) {
        const QString& name = m_model.detail->name;
        // Starts from the full name in the model and not from the label's text, which may already
        // be shortened and could not grow back.
        m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideRight, std::max(40, m_name->width())));
    }
}

void PetPreviewScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySizes();
}

bool PetPreviewScaffold::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Resize) {
            // The filter runs before the scroll area has handled the resize, so the grid still has
            // its old width. Waiting for the next turn of the event loop lets the new width
            // settle. The page's own resizeEvent() is not enough, since a scroll bar that appears
            // changes the viewport alone.
            QTimer::singleShot(0, this, [this] { applySizes(); });
        } else if (event->type() == QEvent::Wheel) {
            // Pull to refresh: scrolling up past the top of the list, about two notches' worth.
            const auto* wheel = static_cast<QWheelEvent*>(event);
            QScrollBar* bar = m_scroll->verticalScrollBar();
            const int dy = wheel->angleDelta().y();
            // Upward steps add up while the list is at its top, with no time limit between them:
            // two steps of 120 reach 240, as do eight touchpad steps of 30. A downward or purely
            // horizontal step, or one made away from the top, starts the count again. A list too
            // short to scroll counts as being at its top.
            if (dy > 0 && bar->value() == bar->minimum()) {
                m_pullDistance += dy;
                if (m_pullDistance >= 240) {
                    // Reset before refreshing, so a wheel that keeps turning has to cover the
                    // whole distance again before the next refresh.
                    m_pullDistance = 0;
                    triggerRefresh();
                }
            } else {
                m_pullDistance = 0;
            }
        }
    }
    // The events are watched and not consumed, so normal scrolling and resizing go on as usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace tamora
