/*
 * Shows the two pet versions as self-painted cards and turns the chosen one into an order and,
 * where needed, a payment session. The page keeps its state in members and render() copies that
 * state to the widgets, so handlers change the members first and render afterwards. Pressing the
 * button runs a coroutine that creates the order, asks for a payment, and on success hands both to
 * the scope's providers before it moves the wizard on. The request id, draft text and order
 * survive a failure, so that a retry continues where it stopped; choosing a card while idle, or
 * losing the active order, drops them.
 */
#include "features/onboarding/widgets/version_select_page.h"

#include "base/asset_paths.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/leveling/leveling_notifier.h"
#include "core/network/api_exception.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/theme/app_theme.h"
#include "data/assets/asset_catalog.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/primary_button.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/home/user_count_api.h"
#include "features/orders/pet_order_service.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <map>

namespace tamora {

namespace {
// The fixed texts of one version. Features and highlights become chips; of the actions only the
// number is painted, while their names go into the tooltip.
struct VersionInfo {
    QString tagline;
    QStringList features;
    QStringList highlights;
    QString term;
    QStringList actions;
};

// The tables are function statics, built at the first call and kept until exit, so callers may
// hold the returned reference. Whatever is not pro gets the standard texts.
const VersionInfo& infoOf(PetVersion version) {
    static const VersionInfo standard{QStringLiteral("还原你家爱宠的专属形象"),
                                      {QStringLiteral("AI 定制形象")},
                                      {QStringLiteral("还原度85%"), QStringLiteral("2次修改机会")},
                                      QStringLiteral("解锁一年"),
                                      {QStringLiteral("喂食"), QStringLiteral("玩耍"), QStringLiteral("摸摸头"), QStringLiteral("待机"),
                                       QStringLiteral("休眠")}};
    static const VersionInfo pro{QStringLiteral("更丰富的动作与桌面互动"),
                                 {QStringLiteral("AI 定制形象"), QStringLiteral("高级生成模型")},
                                 {QStringLiteral("还原度98%"), QStringLiteral("5次修改机会"), QStringLiteral("新功能体验")},
                                 QStringLiteral("永久解锁"),
                                 {QStringLiteral("喂食"), QStringLiteral("玩耍"), QStringLiteral("摸摸头"), QStringLiteral("伸懒腰"),
                                  QStringLiteral("跟随"), QStringLiteral("喝水"), QStringLiteral("转圈圈"), QStringLiteral("握手"),
                                  QStringLiteral("待机"), QStringLiteral("休眠")}};
    return version == PetVersion::pro ? pro : standard;
}

// A version that is neither pro nor standard gets a neutral grey-blue. The dark theme mixes in
// white at 0.16, so callers must ask again at each paint rather than keep the colour.
QColor accentOf(PetVersion version) {
    QColor c = version == PetVersion::pro        ? QColor(0xFF5B67C8)
               : version == PetVersion::standard ? QColor(0xFFF06F61)
                                                 : QColor(0xFF64748B);
    if (AppTheme::current().brightness == ThemeBrightness::dark) c = mixColors(c, Qt::white, 0.16);
    return c;
}

// The time is in milliseconds multiplied up to microseconds, so its last three digits are zero;
// the random number is what tells apart two ids made within the same millisecond.
QString newClientRequestId() {
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    const quint32 n = QRandomGenerator::system()->bounded(2147483647u);
    return QStringLiteral("desktop-") + QString::number(micros) + u'-' + QString::number(n);
}

// Rethrows the stored exception to sort it by type. API and format errors show their own message,
// anything else a general sentence; the API error code goes only to the debug log.
QString userMessage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        debugLog(QStringLiteral("[VersionSelectPage] order error code=") + jsonToText(e.code()));
        return e.message();
    } catch (const FormatException& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("暂时无法创建订单，请稍后重试");
}

// Called inside the try block of runSubmit(), so the message ends in the page's error line through
// userMessage().
[[noreturn]] void formatFailure(const QString& message) {
    throw FormatException(message);
}
} // namespace

// A whole price loses its decimals by a round trip through an integer: 20.0 gives "¥20", while
// 19.9 differs from 19 and gives "¥19.9".
QString versionPriceLabel(PetVersion version) {
    const double price = petVersionPrice(version);
    const bool whole = price == static_cast<double>(static_cast<qint64>(price));
    return QStringLiteral("¥") + (whole ? QString::number(static_cast<qint64>(price)) : QString::number(price));
}

// Standard gives two rows: its one feature with "5 个基础动作", then both highlights. Pro has a second
// feature, which starts a row of its own and takes the first highlight with it: "高级生成模型" and
// "还原度98%", leaving two highlights for a third row.
QList<QStringList> versionChipRows(PetVersion version) {
    const VersionInfo& info = infoOf(version);
    QList<QStringList> rows;
    QStringList first;
    if (!info.features.isEmpty()) first << info.features.first();
    // The action count must stay the last chip of the first row, because actionChipRect() finds it
    // by that position.
    first << QString::number(info.actions.size()) + QStringLiteral(" 个基础动作");
    rows << first;
    QStringList highlights = info.highlights;
    if (info.features.size() > 1) {
        QStringList second = info.features.mid(1);
        if (!highlights.isEmpty()) second << highlights.takeFirst();
        rows << second;
    }
    if (!highlights.isEmpty()) rows << highlights;
    return rows;
}

namespace {
// The card's frame inside its widget; the margin leaves room for the hover growth and the border.
QRectF cardBox(const QRect& widget) {
    return QRectF(widget).adjusted(4, 4, -4, -4);
}

// The tile has a fixed size and is centred vertically. The title, tagline and chips all start 12
// to the right of it, so a change of its width moves them too.
QRectF pictureBox(const QRectF& box) {
    return {box.left() + 12, box.top() + (box.height() - 92) / 2, 78, 92};
}

// `font` made `delta` points (or pixels) bigger: the app's font is set in pixels, where
// pointSize() is -1.
QFont resized(QFont font, int delta) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(font.pixelSize() + delta);
    } else {
        font.setPointSize(font.pointSize() + delta);
    }
    return font;
}

// Measuring in chipGeometry() and painting in paintEvent() both take the font from here; with
// different fonts the text would no longer fit its chip.
QFont chipFontOf(const QFont& font) {
    return resized(font, -1);
}

// The version's portrait (a shipped picture) fitted inside `box`, made once per version, size and
// pixel ratio; null when the picture cannot be read (the card then shows a paw).
QPixmap versionPortrait(PetVersion version, QSize box, qreal dpr) {
    struct Cached {
        QSize box;
        qreal dpr = 0;
        QPixmap picture;
        bool tried = false;
    };
    // There is one entry per version, so a new size or pixel ratio replaces the old picture
    // instead of adding another.
    static std::map<PetVersion, Cached> cache;
    Cached& entry = cache[version];
    // `tried` makes a failed read count as an answer as well; without it an unreadable picture
    // would be opened again at each paint.
    if (entry.tried && entry.box == box && qFuzzyCompare(entry.dpr, dpr)) return entry.picture;
    entry = {box, dpr, QPixmap(), true};
    const QImage image(assetPath(BuiltInImages::versionIcon(version)));
    if (image.isNull()) return entry.picture;
    // A little inset so the round portrait sits inside the tinted tile.
    const QSize target = (QSizeF(box - QSize(8, 8)) * dpr).toSize();
    entry.picture = QPixmap::fromImage(image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    entry.picture.setDevicePixelRatio(dpr);
    return entry.picture;
}
} // namespace

// The chip rows are computed once, as they depend only on the version. The animation drives the
// "hoverScale" property by name, so that name must match the declared property.
VersionCard::VersionCard(PetVersion version, bool recommended, QWidget* parent)
    : QAbstractButton(parent), m_version(version), m_recommended(recommended), m_rows(versionChipRows(version)),
      m_tooltipTimer(new QTimer(this)), m_grow(new QPropertyAnimation(this, "hoverScale", this)) {
    setObjectName(QStringLiteral("version_card_") + petVersionName(version));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    const VersionInfo& info = infoOf(version);
    // This text is not painted, since paintEvent() draws the card's parts itself; it supplies the
    // accessible name.
    setText(petVersionLabel(version) + QStringLiteral("，") + info.tagline + QStringLiteral("，") + versionPriceLabel(version));
    setAccessibleName(text());
    // The included actions stay the card's description for assistive technology; on screen they
    // show only over the action count chip, through the card's own timer.
    setToolTip(QStringLiteral("包含动作：") + info.actions.join(QStringLiteral("、")));
    setMinimumHeight(sizeHint().height());
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(kTooltipDelayMs);
    connect(m_tooltipTimer, &QTimer::timeout, this, &VersionCard::showChipTooltip);
    m_grow->setDuration(kHoverGrowthMs);
    m_grow->setEasingCurve(QEasingCurve::OutCubic);
}

// Lays the chips out from left to right in unscaled widget coordinates. A chip is its text width
// plus 14, with a gap of 6, so a 50 wide text takes 64 and the next chip starts 70 further on.
// Rows are 20 high and 24 apart. Painting and the pointer test share this result, which keeps the
// tooltip over the chip that is seen.
QList<QList<QRectF>> VersionCard::chipGeometry() const {
    const QRectF box = cardBox(rect());
    const QFontMetricsF metrics(chipFontOf(font()));
    const qreal x = pictureBox(box).right() + 12;
    qreal y = box.top() + 58;
    QList<QList<QRectF>> rows;
    for (const QStringList& row : m_rows) {
        QList<QRectF> rects;
        qreal cx = x;
        for (const QString& chip : row) {
            const qreal w = metrics.horizontalAdvance(chip) + 14;
            rects << QRectF(cx, y, w, 20);
            cx += w + 6;
        }
        rows << rects;
        y += 24;
    }
    return rows;
}

// An empty rectangle contains no point, so without chips the tooltip never starts.
QRectF VersionCard::actionChipRect() const {
    const auto rows = chipGeometry();
    return rows.isEmpty() || rows.first().isEmpty() ? QRectF() : rows.first().last();
}

QWidget* VersionCard::shownChipTooltip() const {
    return m_tooltip && m_tooltip->isVisible() ? m_tooltip : nullptr;
}

// Only the painting is scaled; the widget's geometry stays as it is, so the layout does not move
// while the card grows.
void VersionCard::setHoverScale(qreal scale) {
    if (qFuzzyCompare(scale, m_scale)) return;
    m_scale = scale;
    update();
}

bool VersionCard::isHoverAnimating() const {
    return m_grow->state() == QAbstractAnimation::Running;
}

// Starts from the scale reached so far, so a pointer that leaves halfway through the growth
// shrinks the card from there without a jump.
void VersionCard::growTo(qreal scale) {
    m_grow->stop();
    if (qFuzzyCompare(scale, m_scale)) return;
    m_grow->setStartValue(m_scale);
    m_grow->setEndValue(scale);
    m_grow->start();
}

// Swallowing the ToolTip event keeps Qt from showing toolTip() over the whole card. The other
// events still go on to the base class, which needs them for pressing and hover state.
bool VersionCard::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::ToolTip: return true; // shown over the action chip by our own timer
    case QEvent::HoverEnter:
    case QEvent::HoverMove: followPointer(static_cast<QHoverEvent*>(e)->position()); break;
    case QEvent::HoverLeave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide: hideChipTooltip(); break;
    default: break;
    }
    return QAbstractButton::event(e);
}

void VersionCard::followPointer(const QPointF& pos) {
    // The painting is scaled about the centre; undo that to find what is under the pointer.
    const QPointF centre = QRectF(rect()).center();
    // At a scale of 1.02, for example, a pointer 102 right of the centre lies over what was laid
    // out 100 right of it.
    const QPointF unscaled = centre + (pos - centre) / m_scale;
    if (!actionChipRect().contains(unscaled)) {
        // Leaving the chip also cancels a pending tooltip. Moving about on the chip does not
        // restart a running timer, so the delay counts from the moment the pointer entered it.
        hideChipTooltip();
    } else if (!m_tooltipTimer->isActive() && !shownChipTooltip()) {
        m_tooltipTimer->start();
    }
}

void VersionCard::showChipTooltip() {
    // The label is made at the first showing and reused. Its text and size are set only here,
    // which suffices because the constructor fixes the tooltip text.
    if (!m_tooltip) {
        m_tooltip = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_tooltip->setObjectName(QStringLiteral("version_actions_tooltip"));
        m_tooltip->setWordWrap(true);
        m_tooltip->setMargin(6);
        m_tooltip->setPalette(QToolTip::palette());
        m_tooltip->setFont(QToolTip::font());
        m_tooltip->setAutoFillBackground(true);
        m_tooltip->setText(toolTip());
        m_tooltip->setAccessibleName(toolTip());
        // The width of the text on one line plus margins and 2 spare. Where that exceeds
        // kTooltipMaxWidth, the text wraps and heightForWidth() gives the height for its lines.
        const int natural = QFontMetrics(m_tooltip->font()).horizontalAdvance(toolTip()) + 2 * m_tooltip->margin() + 2;
        const int width = qMin(natural, kTooltipMaxWidth);
        m_tooltip->setFixedSize(width, m_tooltip->heightForWidth(width));
    }
    // Above the chip, centred on it, kept on the card's screen.
    const QRectF chip = actionChipRect();
    QPoint at = mapToGlobal(QPoint(qRound(chip.center().x()) - m_tooltip->width() / 2,
                                   qRound(chip.top()) - m_tooltip->height() - 6));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // The inner qMax keeps the upper bound from falling below the lower one when the tooltip
        // is wider than the screen area, as qBound needs them in order.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - m_tooltip->width())));
    }
    m_tooltip->move(at);
    m_tooltip->show();
}

// Stopping the timer matters as much as hiding the label: a pending timeout would otherwise open
// the tooltip after the pointer had gone.
void VersionCard::hideChipTooltip() {
    m_tooltipTimer->stop();
    if (m_tooltip) m_tooltip->hide();
}

void VersionCard::enterEvent(QEnterEvent* e) {
    m_hovered = true;
    growTo(kHoverScale);
    QAbstractButton::enterEvent(e);
}

void VersionCard::leaveEvent(QEvent* e) {
    m_hovered = false;
    growTo(1.0);
    QAbstractButton::leaveEvent(e);
}

// Paints the card in unscaled coordinates from cardBox() and lets the painter's transform do the
// growing, so the positions here agree with chipGeometry() and with the reverse calculation in
// followPointer().
void VersionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!qFuzzyCompare(m_scale, 1.0)) {
        const QPointF centre = QRectF(rect()).center();
        // Moves the origin to the centre, scales and moves it back, so the centre stays fixed and
        // the card grows evenly on both sides, into the margin left by cardBox().
        p.translate(centre);
        p.scale(m_scale, m_scale);
        p.translate(-centre);
    }
    const auto& colors = AppTheme::current().colors;
    const QColor accent = accentOf(m_version);
    const bool selected = isChecked();
    const QRectF box = cardBox(rect());
    p.setBrush(AppTheme::current().cardColor());
    // Keyboard focus draws the same strong border as selection; the check circle, the chips and
    // the price colour still tell the two apart.
    p.setPen(selected || hasFocus() ? QPen(accent, 2) : QPen(withAlpha(colors.outline, 0.3), 1));
    p.drawRoundedRect(box, 18, 18);

    const QRectF picture = pictureBox(box);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(accent, 0.12));
    p.drawRoundedRect(picture, 14, 14);
    const QPixmap portrait = versionPortrait(m_version, picture.size().toSize(), devicePixelRatioF());
    if (!portrait.isNull()) {
        // The pixmap's size is in device pixels, so it is divided by its ratio to centre it in
        // logical coordinates.
        const QSizeF shown = QSizeF(portrait.size()) / portrait.devicePixelRatio();
        p.drawPixmap(QRectF(picture.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), portrait,
                     QRectF(portrait.rect()));
    } else {
        p.drawPixmap(picture.center() - QPointF(20, 20), AppIcons::pixmap(QStringLiteral("pets"), accent, 40));
    }

    const VersionInfo& info = infoOf(m_version);
    qreal x = picture.right() + 12;
    // Keeps the tagline out of the price column, which starts at 66 from the right edge; that
    // leaves a gap of 4.
    const qreal right = box.right() - 70;
    QFont title = resized(font(), 2);
    title.setBold(true);
    p.setFont(title);
    p.setPen(colors.onSurface);
    p.drawText(QPointF(x, box.top() + 26), petVersionLabel(m_version));
    if (m_recommended) {
        // Measured with the bold title font, because the badge follows the title; the smaller font
        // set next is for the badge text alone.
        const qreal w = QFontMetricsF(title).horizontalAdvance(petVersionLabel(m_version));
        p.setFont(resized(font(), -1));
        const QRectF badge(x + w + 8, box.top() + 12, 36, 18);
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(badge, 9, 9);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("推荐"));
    }
    QFont body = font();
    p.setFont(body);
    p.setPen(colors.onSurfaceVariant);
    p.drawText(QRectF(x, box.top() + 32, right - x, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(body).elidedText(info.tagline, Qt::ElideRight, static_cast<int>(right - x)));
    const QFont chipFont = chipFontOf(font());
    p.setFont(chipFont);
    const auto chips = chipGeometry();
    for (int row = 0; row < chips.size(); ++row) {
        for (int i = 0; i < chips[row].size(); ++i) {
            const QRectF& r = chips[row][i];
            p.setPen(Qt::NoPen);
            p.setBrush(selected ? withAlpha(accent, 0.14) : withAlpha(colors.outline, 0.12));
            p.drawRoundedRect(r, 8, 8);
            p.setPen(selected ? accent : colors.onSurfaceVariant);
            p.drawText(r, Qt::AlignCenter, m_rows[row][i]);
        }
    }
    const QRectF priceBox(box.right() - 66, box.top() + 18, 62, 30);
    QFont priceFont = resized(font(), 4);
    priceFont.setBold(true);
    p.setFont(priceFont);
    p.setPen(selected ? accent : colors.onSurface);
    p.drawText(priceBox, Qt::AlignCenter, versionPriceLabel(m_version));
    p.setFont(chipFont);
    p.setPen(colors.onSurfaceVariant);
    p.drawText(QRectF(priceBox.left(), priceBox.bottom(), 62, 18), Qt::AlignCenter, info.term);
    const QRectF check(priceBox.center().x() - 11, box.bottom() - 38, 22, 22);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(check);
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygonF({check.center() + QPointF(-5, 0), check.center() + QPointF(-1, 4), check.center() + QPointF(5, -4)}));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colors.outline, 1.5));
        p.drawEllipse(check);
    }
}

VersionSelectPage::VersionSelectPage(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("version_select_page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 40, 20, 16);
    auto* title = new QLabel(QStringLiteral("选择宠物版本"), this);
    QFont tf = title->font();
    tf.setPointSize(18);
    tf.setBold(true);
    title->setFont(tf);
    outer->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("选择合适的陪伴方式，成长过程中还可继续解锁新动作"), this);
    subtitle->setWordWrap(true);
    outer->addWidget(subtitle);
    for (PetVersion v : {PetVersion::standard, PetVersion::pro}) {
        auto* card = new VersionCard(v, v == PetVersion::pro, this);
        // Toggled, not clicked: assistive technology toggles a checkable button without a click.
        connect(card, &QAbstractButton::toggled, this, [this, v] {
            // setChecked() in render() also emits toggled; without this guard, drawing the state
            // would count as a choice and drop the order.
            if (m_rendering) return;
            // Pressing the card that is already chosen unchecks it and also arrives here: the
            // order is forgotten and render() checks the card again. While busy, choose() does
            // nothing and the render() after it undoes the press.
            choose(v);
            render(); // only the chosen version's card stays checked, also while busy
        });
        m_cards << card;
        outer->addWidget(card);
    }
    // The user count line: a small spinner while the count loads, then the count; nothing on failure.
    m_countRow = new QWidget(this);
    auto* countLayout = new QHBoxLayout(m_countRow);
    countLayout->setContentsMargins(0, 4, 0, 4);
    countLayout->setSpacing(6);
    m_countSpinner = new ProgressSpinner(14, m_countRow);
    m_countSpinner->setObjectName(QStringLiteral("version_user_count_spinner"));
    m_count = new QLabel(m_countRow);
    m_count->setTextFormat(Qt::RichText); // the count in heavy type; the count is a parsed number
    m_count->setObjectName(QStringLiteral("version_user_count_text"));
    m_count->setAlignment(Qt::AlignCenter);
    countLayout->addStretch();
    countLayout->addWidget(m_countSpinner);
    countLayout->addWidget(m_count);
    countLayout->addStretch();
    outer->addWidget(m_countRow);
    outer->addStretch();

    auto* footerRow = new QHBoxLayout();
    m_selected = new QLabel(this);
    m_price = new QLabel(this);
    footerRow->addWidget(m_selected);
    footerRow->addStretch();
    footerRow->addWidget(m_price);
    outer->addLayout(footerRow);
    m_button = new PrimaryButton(QStringLiteral("创建宠物"), QString(), this);
    m_button->setObjectName(QStringLiteral("create_pet_button"));
    outer->addWidget(m_button);
    m_errorLabel = new PlainLabel(this); // the server's message, as sent
    m_errorLabel->setObjectName(QStringLiteral("version_error_text"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::current().colors.error.name()));
    outer->addWidget(m_errorLabel);
    auto* note = new QLabel(QStringLiteral("创建后自动进入生成流程；如需支付，将按订单结果提示"), this);
    note->setWordWrap(true);
    outer->addWidget(note);

    // Forget the order when the active order goes away (back to the versions, account reset).
    m_hadActiveOrder = m_scope.activePetOrderProvider().state().has_value();
    connect(&m_scope.activePetOrderProvider(), &Notifier::changed, this, [this] {
        const bool has = m_scope.activePetOrderProvider().state().has_value();
        // Only the change from an order to none counts. After a failed submit the provider may
        // never have held one, and the kept request id and order must then survive further
        // notifications for the retry.
        if (m_hadActiveOrder && !has && m_order) forgetOrder();
        m_hadActiveOrder = has;
        render();
    });
    UserCountNotifier& counts = userCountProvider(m_scope);
    // Connected before ensureLoaded(), so that a change signalled during that call is not missed;
    // the render() below draws whatever state is reached by then.
    connect(&counts, &Notifier::changed, this, &VersionSelectPage::render);
    counts.ensureLoaded();
    render();
}

// These belong together: the request id and the order apply to one draft, and a leftover of either
// would tie the next submit to the old order.
void VersionSelectPage::forgetOrder() {
    m_clientRequestId.reset();
    m_lastDraftJson.reset();
    m_order.reset();
    m_error.reset();
}

void VersionSelectPage::choose(PetVersion version) {
    if (m_busy) return;
    m_version = version;
    forgetOrder();
    render();
}

// Brings the widgets in line with the members and the user count. It may run at any time, also in
// the middle of a submit, and changes no order data.
void VersionSelectPage::render() {
    m_rendering = true;
    for (VersionCard* card : m_cards) card->setChecked(card->version() == m_version);
    m_rendering = false;
    m_selected->setText(QStringLiteral("✔ 已选 ") + petVersionLabel(m_version));
    m_price->setText(versionPriceLabel(m_version));
    m_button->setText(m_progressText.value_or(QStringLiteral("创建宠物")));
    // A button without an action cannot start a second submit while one runs; the same text also
    // serves as its accessible name.
    if (m_busy) {
        m_button->setAction(nullptr);
    } else {
        m_button->setAction([this] { submit(); });
    }
    m_button->setAccessibleName(m_button->text());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    const UserCountState& count = userCountProvider(m_scope).state();
    switch (count.phase) {
    case UserCountState::Phase::ready:
        m_count->setText(QStringLiteral("— 已有宠物主 <b style=\"font-weight:900;\">%1</b> 人把专属崽带回家 —").arg(count.count));
        m_count->setAccessibleName(QStringLiteral("— 已有宠物主 %1 人把专属崽带回家 —").arg(count.count));
        m_countSpinner->hide();
        m_countRow->show();
        break;
    case UserCountState::Phase::loading:
    // Idle shows the same line as loading, so the row does not appear late or jump when the
    // request begins.
    case UserCountState::Phase::idle:
        m_count->setText(QStringLiteral("正在获取宠友数量…"));
        m_count->setAccessibleName(m_count->text());
        m_countSpinner->show();
        m_countRow->show();
        break;
    case UserCountState::Phase::failed:
        m_countRow->hide();
        break;
    }
}

// runSubmit() runs straight away up to its first wait and sets m_busy before it, so a second call
// already finds the flag set.
void VersionSelectPage::submit() {
    if (m_busy) return;
    runSubmit();
}

// Creates or resumes the order, obtains a payment if one is due, then publishes both. The page can
// be destroyed during a wait, so `self` is checked after each co_await before a member is touched;
// the check after the catch block covers waits that end in an exception.
QCoro::Task<> VersionSelectPage::runSubmit() {
    QPointer<VersionSelectPage> self(this);
    AppScope& scope = m_scope;
    const PetVersion version = m_version;
    // The version goes to both notifiers before the draft is read, since the snapshot taken next
    // is what gets compared and sent.
    scope.draftPetProvider().setVersion(version);
    scope.levelingProvider().setVersion(version);
    const Pet draft = scope.draftPetProvider().state();
    const QString draftJson = toQString(dumpJson(draft.toJson()));
    // A draft that differs from the last attempt needs a new id and a new order. An unchanged one
    // keeps them: a retry after a failed createOrder() sends the same id, and a retry after a
    // failed payment skips creation.
    if (m_lastDraftJson && *m_lastDraftJson != draftJson) {
        m_clientRequestId.reset();
        m_order.reset();
    }
    m_lastDraftJson = draftJson;
    m_busy = true;
    m_error.reset();
    m_progressText = m_order ? QStringLiteral("正在继续处理订单...") : QStringLiteral("正在创建订单...");
    render();

    PetOrderService& orders = petOrderService();
    std::exception_ptr failure;
    std::optional<PaymentSession> session;
    try {
        if (!m_order) {
            if (!m_clientRequestId) m_clientRequestId = newClientRequestId();
            const QString requestId = *m_clientRequestId;
            const PetOrder created = co_await orders.createOrder(requestId, draft, scope.levelingProvider().state(),
                                                                 scope.statsProvider().state());
            if (!self) co_return;
            m_order = created;
        }
        // An order with nothing to pay skips this block and is published without a session.
        if (m_order->needsPayment()) {
            m_progressText = QStringLiteral("正在创建支付...");
            render();
            // A copy, because the handler for the active order can reset m_order during the waits
            // below.
            const QString orderId = m_order->orderId;
            std::optional<PaymentCreationResult> result;
            std::optional<ApiException> payFailure;
            std::exception_ptr otherFailure;
            // C++ does not allow co_await inside a catch handler, and refreshing the order needs
            // one. The errors are therefore stored here and dealt with after the block, once
            // `self` has been checked.
            try {
                result = co_await orders.createPayment(orderId);
            } catch (const ApiException& e) {
                // These two codes say that the known order state may be out of date, so the order
                // is read again; other API errors go straight to the error line.
                if (e.hasCode("ORDER_NOT_PAYABLE") || e.hasCode("ORDER_EXPIRED")) {
                    payFailure = e;
                } else {
                    otherFailure = std::current_exception();
                }
            }
            if (!self) co_return;
            if (otherFailure) std::rethrow_exception(otherFailure);
            if (payFailure) {
                m_progressText = QStringLiteral("正在刷新订单状态...");
                render();
                const PetOrder fresh = co_await orders.getOrder(orderId);
                if (!self) co_return;
                // If the fresh order still wants payment, the refresh explains nothing and the
                // original payment error is reported. Otherwise the fresh order replaces the old
                // one and the submit goes on without a session.
                if (fresh.needsPayment()) throwApiError(*payFailure);
                m_order = fresh;
            } else if (const auto* s = std::get_if<PaymentSession>(&*result)) {
                // A session for a different order must not be published, as the user would then
                // pay for something other than the order held here.
                if (s->orderId != orderId) formatFailure(QStringLiteral("支付订单与业务订单不一致"));
                session = *s;
            } else {
                const PetOrder& answered = std::get<PetOrder>(*result);
                if (answered.orderId != orderId) formatFailure(QStringLiteral("支付响应中的业务订单不一致"));
                // An answer holding an order instead of a session is accepted only if nothing
                // remains to be paid, because without a session there is nothing to pay with.
                if (answered.needsPayment()) formatFailure(QStringLiteral("支付响应未返回可用二维码"));
                m_order = answered;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // m_order, the request id and the draft text are left as they are, so the next press
        // continues from the step that failed.
        m_error = QStringLiteral("提交失败：") + userMessage(failure);
    } else {
        // The order and session are in place before the wizard moves, so the next step finds both.
        // An empty session is set as well, which clears one left from an earlier order. m_busy is
        // still true here, so a render() triggered by these changes keeps the button inactive.
        scope.activePetOrderProvider().set(m_order);
        scope.activePaymentSessionProvider().set(session);
        m_hadActiveOrder = true;
        scope.wizardStepProvider().set(2);
    }
    // Reached after success and failure alike while the page exists; the final render() gives the
    // button its action and normal text back.
    m_busy = false;
    m_progressText.reset();
    render();
}

} // namespace tamora
