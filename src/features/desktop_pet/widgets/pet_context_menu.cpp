/*
 * Turns a list of items into the menu's rows and paints the body and shadow behind them.
 * setItems() compares the new list with the held one, then either refreshes the scale alone or
 * lets rebuild() replace the rows. A row's click leads to actionChosen and closeRequested, or to
 * the folding of the slider; a slider move leads to scaleChosen. The held scale changes through
 * setItems() and setScalePercent(), so a slider move takes effect here once the owner passes it
 * back.
 */
#include "features/desktop_pet/widgets/pet_context_menu.h"

#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace tamora {

namespace {
constexpr int kRowHeight = 38;

struct RowLook {
    QString icon;
    QColor accent;
    bool errorLabel = false;
};

// An unknown key gets the paw in the primary colour. errorLabel is set for close_app alone and
// makes rebuild() draw its label, too, in the error colour.
RowLook lookFor(const QString& key) {
    const ColorScheme& palette = AppTheme::current().colors;
    if (key == u"plaza") return {QStringLiteral("storefront"), palette.primary};
    if (key == u"pet_library") return {QStringLiteral("pets"), palette.tertiary.isValid() ? palette.tertiary : palette.secondary};
    if (key == u"hide_pet") return {QStringLiteral("visibility_off"), QColor(0x7B, 0x87, 0x98)};
    if (key == u"back_setup") return {QStringLiteral("tune"), QColor(0x6C, 0x8E, 0xE8)};
    if (key == u"close_app") return {QStringLiteral("power_settings_new"), palette.error, true};
    if (key == u"show_pet") return {QStringLiteral("visibility"), palette.primary};
    if (key == u"logout") return {QStringLiteral("logout"), palette.secondary};
    return {QStringLiteral("pets"), palette.primary};
}

// A row of the menu: an icon tile in the row's accent, the label, and optional trailing parts.
class MenuButton final : public QAbstractButton {
public:
    MenuButton(const QString& label, const QString& icon, QColor accent, QWidget* parent)
        : QAbstractButton(parent), m_accent(accent) {
        // The header passes no icon: m_icon stays null, and paintEvent() then leaves out the tile
        // and starts the label at x = 10.
        if (!icon.isEmpty()) m_icon = AppIcons::pixmap(icon, accent, 16);
        setText(label);
        setAccessibleName(label);
        setFixedHeight(kRowHeight);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the row when the pointer enters or leaves it, which the hover fill in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    void setLabelColor(QColor color) { m_labelColor = color; }
    void setLabelFont(const QFont& font) { m_labelFont = font; }
    // Space kept free on the right for trailing widgets.
    void setTrailingRoom(int room) { m_trailingRoom = room; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& palette = AppTheme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (isEnabled() && (underMouse() || isDown())) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(m_accent, isDown() ? 0.16 : 0.10));
            p.drawRoundedRect(box, 11, 11);
        }
        if (isEnabled() && hasFocus()) {
            p.setPen(QPen(withAlpha(m_accent, 0.7), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 11, 11);
        }
        double x = 10;
        if (!m_icon.isNull()) {
            const QRectF tile(x, (height() - 26) / 2.0, 26, 26);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(m_accent, 0.14));
            p.drawRoundedRect(tile, 8, 8);
            p.drawPixmap(tile.adjusted(5, 5, -5, -5), m_icon, QRectF(m_icon.rect()));
            x = tile.right() + 10;
        }
        QFont f = m_labelFont.value_or(font());
        if (!m_labelFont) f.setPixelSize(13);
        p.setFont(f);
        p.setPen(m_labelColor.isValid() ? m_labelColor : palette.onSurface);
        // After a tile the label starts at 10 + 26 + 10 = 46. In a 200 px row with 78 px of
        // trailing room it gets 200 - 46 - 10 - 78 = 66 px.
        p.drawText(QRectF(x, 0, width() - x - 10 - m_trailingRoom, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QPixmap m_icon;
    QColor m_accent;
    QColor m_labelColor;
    std::optional<QFont> m_labelFont;
    int m_trailingRoom = 0;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(10, 2.5, width() - 20, 1), AppTheme::current().colors.outlineVariant);
    }
};
} // namespace

PetContextMenu::PetContextMenu(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pet_context_menu"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(kMinWidth);
    m_layout = new QVBoxLayout(this);
    // Room for the drawn shadow around the rounded body.
    m_layout->setContentsMargins(10, 10, 10, 12);
    m_layout->setSpacing(0);
    m_sliderAnimation.setDuration(kSliderAnimationMs);
    m_sliderAnimation.setEasingCurve(QEasingCurve::OutCubic);
    // Each step sets the box height, hides the box at 0 and refits the menu to its rows. The
    // QPointer is null once a rebuild has deleted the box, which can happen while the animation
    // still runs.
    connect(&m_sliderAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (!m_sliderBox) return;
        m_sliderBox->setFixedHeight(v.toInt());
        m_sliderBox->setVisible(v.toInt() > 0);
        adjustSize();
    });
}

void PetContextMenu::setItems(const std::vector<PetContextMenuItem>& items) {
    // The scale percent is left out of the comparison: a new scale alone must not rebuild the
    // rows, as that would throw away the slider the user may be dragging.
    bool same = items.size() == m_items.size();
    for (std::size_t i = 0; same && i < items.size(); ++i) {
        same = items[i].kind == m_items[i].kind && items[i].actionKey == m_items[i].actionKey &&
               items[i].label == m_items[i].label && items[i].disabled == m_items[i].disabled;
    }
    m_items = items;
    for (const PetContextMenuItem& item : items) {
        if (item.kind == PetContextMenuItem::Kind::scale) m_scalePercent = item.scalePercent;
    }
    if (same && !m_items.empty() && m_layout->count() > 0) {
        setScalePercent(m_scalePercent);
        return;
    }
    rebuild();
}

void PetContextMenu::rebuild() {
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is deleted later because the rebuild may have been set off by that row's own
    // signal, and hidden now so that it does not linger on screen until then.
    while (QLayoutItem* child = m_layout->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete child;
    }
    const ColorScheme& palette = AppTheme::current().colors;
    for (const PetContextMenuItem& item : m_items) {
        switch (item.kind) {
        case PetContextMenuItem::Kind::separator: m_layout->addWidget(new Divider(this)); break;
        case PetContextMenuItem::Kind::scale: m_layout->addWidget(makeScaleRow()); break;
        case PetContextMenuItem::Kind::header: {
            auto* header = new MenuButton(item.label, QString(), palette.primary, this);
            header->setObjectName(QStringLiteral("pet_context_header"));
            QFont f = font();
            f.setPixelSize(13);
            f.setWeight(QFont::ExtraBold);
            header->setLabelFont(f);
            header->setLabelColor(palette.primary);
            header->setEnabled(false);
            header->setCursor(Qt::ArrowCursor);
            m_layout->addWidget(header);
            break;
        }
        case PetContextMenuItem::Kind::action: {
            const RowLook look = lookFor(item.actionKey);
            auto* button = new MenuButton(item.label, look.icon, look.accent, this);
            button->setObjectName(QStringLiteral("pet_context_") + item.actionKey);
            if (look.errorLabel) button->setLabelColor(palette.error);
            button->setEnabled(!item.disabled);
            // Captured by value, because item refers into m_items, which the next setItems()
            // overwrites. The choice is reported before the request to close.
            const QString key = item.actionKey;
            connect(button, &QAbstractButton::clicked, this, [this, key] {
                Q_EMIT actionChosen(key);
                Q_EMIT closeRequested();
            });
            m_layout->addWidget(button);
            break;
        }
        }
    }
    adjustSize();
}

// Puts the clickable size row and the slider box under it into one container, so that rebuild()
// drops both as a single layout entry. The child pointers are set anew on each call.
QWidget* PetContextMenu::makeScaleRow() {
    const ColorScheme& palette = AppTheme::current().colors;
    auto* container = new QWidget(this);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new MenuButton(QStringLiteral("宠物大小"), QStringLiteral("pets"), palette.primary, container);
    row->setObjectName(QStringLiteral("pet_context_scale_menu"));
    row->setTrailingRoom(78);
    auto* trailing = new QHBoxLayout(row);
    trailing->setContentsMargins(0, 0, 8, 0);
    trailing->setSpacing(4);
    trailing->addStretch(1);
    m_scaleChip = new QLabel(row);
    m_scaleChip->setObjectName(QStringLiteral("pet_context_scale_value"));
    // The chip and the arrow lie on top of the button; letting the mouse through makes a click on
    // them toggle the slider too.
    m_scaleChip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_scaleChip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 1px 7px; "
                                              "font-size: 11px; font-weight: 600; }")
                                   .arg(withAlpha(palette.primary, 0.12).name(QColor::HexArgb), palette.primary.name()));
    m_scaleArrow = new QLabel(row);
    m_scaleArrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing->addWidget(m_scaleChip);
    trailing->addWidget(m_scaleArrow);
    connect(row, &QAbstractButton::clicked, this, [this] { setSliderExpanded(!m_sliderExpanded); });
    column->addWidget(row);

    m_sliderBox = new QWidget(container);
    m_sliderBox->setObjectName(QStringLiteral("pet_context_scale_control"));
    m_sliderBox->setFixedWidth(kSliderBoxWidth);
    auto* sliderRow = new QHBoxLayout(m_sliderBox);
    sliderRow->setContentsMargins(8, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, m_sliderBox);
    m_slider->setObjectName(QStringLiteral("pet_context_scale_slider"));
    m_slider->setAccessibleName(QStringLiteral("宠物大小"));
    // 25 … 300 in 55 steps of 5.
    m_slider->setRange(5, 60);
    // One slider step is 5 percentage points, so an arrow key moves by 5 and a page key by 10.
    m_slider->setSingleStep(1);
    m_slider->setPageStep(2);
    m_sliderLabel = new QLabel(m_sliderBox);
    m_sliderLabel->setMinimumWidth(40);
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(m_sliderLabel);
    // Connected after setRange(), which moves the value from 0 to 5 and could otherwise report a
    // 25 % scale that nobody chose. A step of 24 gives 120 % and is reported if it differs from
    // the held scale. The chip keeps its old text until setScalePercent() is called.
    connect(m_slider, &QSlider::valueChanged, this, [this](int step) {
        const int percent = step * 5;
        m_sliderLabel->setText(QString::number(percent) + u'%');
        m_slider->setAccessibleDescription(QString::number(percent) + u'%');
        if (percent != m_scalePercent) Q_EMIT scaleChosen(percent);
    });
    column->addWidget(m_sliderBox, 0, Qt::AlignHCenter);
    // A rebuild keeps an open slider open, without replaying the animation.
    m_sliderBox->setFixedHeight(m_sliderExpanded ? 36 : 0);
    m_sliderBox->setVisible(m_sliderExpanded);
    setScalePercent(m_scalePercent);
    return container;
}

void PetContextMenu::setScalePercent(int percent) {
    m_scalePercent = percent;
    if (m_scaleChip) m_scaleChip->setText(QString::number(percent) + u'%');
    if (m_slider) {
        // Moving the slider from here must not count as a choice. For 112 % it goes to
        // lround(22.4) = 22, which is 110 %, and its handler would report 110 back. With signals
        // blocked the handler does not run, so the label and description are set here, to the
        // exact 112.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(static_cast<int>(std::lround(percent / 5.0)));
        m_sliderLabel->setText(QString::number(percent) + u'%');
        m_slider->setAccessibleDescription(QString::number(percent) + u'%');
    }
}

void PetContextMenu::setSliderExpanded(bool expanded) {
    // Set ahead of the early return, so that a call with an unchanged state still gives a newly
    // built row its arrow.
    if (m_scaleArrow) {
        m_scaleArrow->setPixmap(AppIcons::pixmap(expanded ? QStringLiteral("keyboard_arrow_up")
                                                          : QStringLiteral("keyboard_arrow_down"),
                                                 AppTheme::current().colors.onSurfaceVariant, 18, devicePixelRatioF()));
    }
    if (expanded == m_sliderExpanded) return;
    m_sliderExpanded = expanded;
    if (m_sliderBox) {
        m_sliderAnimation.stop();
        // Starts from the height on show, so a click halfway turns the movement round without a
        // jump, say from 20 px back to 0. A hidden box counts as 0.
        m_sliderAnimation.setStartValue(m_sliderBox->isVisible() ? m_sliderBox->height() : 0);
        m_sliderAnimation.setEndValue(expanded ? 36 : 0);
        m_sliderAnimation.start();
    }
    // Sent as the animation starts, not when the box has reached its final height.
    Q_EMIT sliderExpandedChanged(expanded);
}

void PetContextMenu::focusFirstAction() {
    // Found by the object name that rebuild() gives the row; without a pet_library row the focus
    // stays where it is.
    if (auto* first = findChild<QAbstractButton*>(QStringLiteral("pet_context_pet_library"))) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void PetContextMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT closeRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

// The insets must match the body rectangle in paintEvent(). Against the layout margins of 10, 10,
// 10 and 12 they leave 4 px between the body's edge and the rows on each side.
QPainterPath PetContextMenu::bodyOutline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -8), kCornerRadius, kCornerRadius);
    return path;
}

void PetContextMenu::paintEvent(QPaintEvent*) {
    const ColorScheme& palette = AppTheme::current().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(6, 6, -6, -8);
    // A soft raised shadow under the rounded body.
    for (int ring = 5; ring >= 1; --ring) {
        // Fills of alpha 7 pile up: close under the body all five overlap, at the outer edge there
        // is one, which makes the fade. Shifted 2 px down, the largest ring ends 1 px inside the
        // widget at the bottom (8 - 2 - 5) and at the sides (6 - 5), hence the larger bottom
        // inset.
        QPainterPath ringPath;
        ringPath.addRoundedRect(body.translated(0, 2).adjusted(-ring, -ring, ring, ring), kCornerRadius + ring,
                                kCornerRadius + ring);
        p.fillPath(ringPath, QColor(0, 0, 0, 7));
    }
    const QPainterPath path = bodyOutline();
    p.fillPath(path, palette.surface);
    p.setPen(QPen(withAlpha(palette.outlineVariant, 0.7), 1));
    p.drawPath(path);
}

} // namespace tamora
