/*
 * Builds and runs a small frameless menu window and hands the user's choice back through a
 * coroutine. `invokeShow` creates a `PopupWindow` from the argument map, places it by the pointer,
 * shows it and suspends until `closedWith` arrives. A row click, a zoom button, Escape, loss of
 * focus and a plain close all go through `finish`, which latches the first outcome and sends it
 * with the latest size. Slider moves don't end the menu: they go out at once as `scaleChanged` on
 * the channel. `m_popup` marks a menu as open, so a second request meanwhile is refused.
 */
#include "features/tray/widgets/tray_menu_popup.h"

#include "core/theme/app_theme.h"
#include "core/window/pet_scale.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "platform/platform_services.h"

#include <QCursor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace tamora {

namespace {
// The mark of a switch row: a tick when on, blank (same width) when off.
QIcon checkMark(bool on, const QColor& color) {
    // 32 device pixels at ratio 2 make a 16 x 16 logical icon, so the points below are in 0..16
    // coordinates and match the 16 px icon size set on the button.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    if (on) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {{3, 8.5}, {6.5, 12}, {13, 4.5}};
        p.drawPolyline(points, 3);
    }
    return QIcon(pixmap);
}

// The popup window; emits `closedWith` once, with the result map (or null when dismissed).
class PopupWindow final : public QWidget {
    Q_OBJECT
public:
    // Reads everything it needs from `arguments` while building the rows and keeps no reference to
    // the map. `channel` is used only by the slider row.
    PopupWindow(const QVariantMap& arguments, TrayMenuChannel& channel)
        // A tool window rather than a Qt::Popup: the accessibility bridge lists no popup among the
        // app's windows, so screen readers could not reach these rows. It closes when it loses
        // the focus (a click anywhere else), as a popup would.
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
        setObjectName(QStringLiteral("tray_menu_popup"));
        setAttribute(Qt::WA_TranslucentBackground);
        // Not deleted on close: `closedWith` reaches the waiting caller through a queued call on
        // this window, which a deferred delete run first would drop. The channel deletes it once
        // the result is in.
        const ThemeData& theme = AppTheme::current();
        const ColorScheme& c = theme.colors;
        // Must be set before the item loop, because `scaleRow` takes the slider's starting value
        // from it. A missing or non-numeric entry gives 0, not the member's default of 100.
        m_scale = arguments.value(QStringLiteral("scale")).toInt();
        auto* outer = new QVBoxLayout(this);
        // The margin leaves transparent window area around the panel for its shadow to be painted
        // in, with more below because the shadow is offset.
        outer->setContentsMargins(12, 12, 12, 16);
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("tray_menu_panel"));
        // Colours with an alpha go in as HexArgb, since plain `name()` drops the alpha. The "kind"
        // selectors match the dynamic property set on each button, so a button without it gets
        // none of this styling.
        panel->setStyleSheet(
            QStringLiteral("#tray_menu_panel { background: %1; border-radius: 16px; border: 1px solid %2; }"
                           "QPushButton[kind=\"menu\"] { text-align: left; border: none; border-radius: 10px;"
                           " padding: 9px 14px; font-size: 14px; color: %3; background: transparent; }"
                           "QPushButton[kind=\"menu\"]:hover { background: %4; }"
                           "QPushButton[kind=\"menu\"]:disabled { color: %5; }"
                           "QPushButton[kind=\"zoom\"] { border: none; border-radius: 14px; min-width: 28px;"
                           " min-height: 28px; font-size: 15px; font-weight: 600; color: %6; background: %7; }"
                           "QPushButton[kind=\"zoom\"]:hover { background: %8; }")
                .arg(c.surfaceContainerLow.name(), withAlpha(c.outlineVariant, 0.6).name(QColor::HexArgb),
                     c.onSurface.name(), withAlpha(c.primary, 0.1).name(QColor::HexArgb),
                     withAlpha(c.onSurface, 0.38).name(QColor::HexArgb), c.onSecondaryContainer.name(),
                     c.secondaryContainer.name(), mixColors(c.secondaryContainer, c.onSecondaryContainer, 0.1).name()));
        auto* shadow = new QGraphicsDropShadowEffect(panel);
        const SoftShadow soft = AppShadows::soft(theme, 0.8);
        shadow->setColor(withAlpha(Qt::black, theme.isDark() ? 0.5 : 0.18));
        shadow->setOffset(soft.offset * 0.5);
        shadow->setBlurRadius(soft.blurRadius);
        panel->setGraphicsEffect(shadow);
        outer->addWidget(panel);
        auto* list = new QVBoxLayout(panel);
        list->setContentsMargins(6, 8, 6, 8);
        list->setSpacing(2);

        for (const QVariant& raw : arguments.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = raw.toMap();
            const QString type = item.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("separator")) {
                auto* line = new QFrame(panel);
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background: %1; margin: 0 10px;").arg(withAlpha(c.outlineVariant, 0.7).name(QColor::HexArgb)));
                list->addSpacing(4);
                list->addWidget(line);
                list->addSpacing(4);
            } else if (type == QStringLiteral("scale")) {
                list->addWidget(scaleRow(arguments, item.value(QStringLiteral("label")).toString(), channel, panel));
            } else {
                const QVariant key = item.value(QStringLiteral("key"));
                const QString label = item.value(QStringLiteral("label")).toString();
                // A row without a key cannot be chosen, so it becomes a header label. This is also
                // where an item with an unknown or missing type ends up when it has no key.
                if (key.isNull()) {
                    auto* header = new PlainLabel(label, panel);
                    header->setObjectName(QStringLiteral("tray_menu_header"));
                    header->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 700; padding: 6px 14px 4px 14px;").arg(c.primary.name()));
                    list->addWidget(header);
                    continue;
                }
                auto* button = new QPushButton(label, panel);
                button->setObjectName(QStringLiteral("tray_item_") + key.toString());
                button->setProperty("kind", QStringLiteral("menu"));
                button->setEnabled(!item.value(QStringLiteral("disabled")).toBool());
                // Presence of "checked" makes the row a switch, not its value: a switch that is
                // off still gets the blank icon, which keeps its label in line with ticked rows.
                if (item.contains(QStringLiteral("checked"))) {
                    // A switch row: the check mark shows its state, assistive technology reads it
                    // as a checkable button.
                    button->setCheckable(true);
                    button->setChecked(item.value(QStringLiteral("checked")).toBool());
                    // Drawn once from the initial state. A click toggles the button but also
                    // closes the menu, so the icon is never refreshed.
                    button->setIcon(checkMark(button->isChecked(), c.primary));
                    button->setIconSize(QSize(16, 16));
                }
                button->setCursor(Qt::PointingHandCursor);
                const QString chosen = key.toString();
                connect(button, &QPushButton::clicked, this, [this, chosen] { finish(chosen); });
                list->addWidget(button);
            }
        }
        // The width is fixed first so that `adjustSize` settles the height for it;
        // `placeNearCursor` relies on both before the window is shown.
        setFixedWidth(260);
        adjustSize();
    }

    // Ends the menu with `key`, or with a null key when dismissed. The size is sent in both cases,
    // since slider moves have already been reported live.
    void finish(const std::optional<QString>& key) {
        if (m_finished) return;
        // Set before emitting and closing, because `close()` comes back here through `closeEvent`.
        // Choosing a row thus emits its key once, and the nested `finish(std::nullopt)` returns at
        // the check above instead of sending a dismissal after it.
        m_finished = true;
        Q_EMIT closedWith(QVariantMap{{QStringLiteral("scale"), m_scale},
                                      {QStringLiteral("key"), key ? QVariant(*key) : QVariant()}});
        close();
    }

Q_SIGNALS:
    void closedWith(const QVariant& result);

protected:
    // Catches closes that didn't start in `finish`, such as one from the window manager; without
    // it the waiting `invokeShow` would get no result.
    void closeEvent(QCloseEvent* event) override {
        finish(std::nullopt);
        QWidget::closeEvent(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange && m_wasActive && !isActiveWindow()) finish(std::nullopt);
        if (isActiveWindow()) m_wasActive = true;
        QWidget::changeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Qt closes on Escape by itself only for Qt::Popup windows, and this is a tool window.
        if (event->key() == Qt::Key_Escape) {
            finish(std::nullopt);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QWidget* scaleRow(const QVariantMap& arguments, const QString& label, TrayMenuChannel& channel, QWidget* parent) {
        const ColorScheme& c = AppTheme::current().colors;
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("tray_scale_row"));
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(14, 6, 14, 6);
        layout->setSpacing(6);
        auto* title = new PlainLabel(label, row);
        title->setObjectName(QStringLiteral("tray_scale_label"));
        title->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.onSurfaceVariant.name()));
        layout->addWidget(title);
        auto* controls = new QHBoxLayout;
        controls->setSpacing(8);
        // `key` serves twice: as the object name after "tray_" and as the result key. These
        // buttons leave `m_scale` alone and close the menu, so the caller has to apply the zoom.
        const auto zoom = [this, row](const char* key, const QString& text, const QString& tip) {
            auto* b = new QPushButton(text, row);
            b->setObjectName(QStringLiteral("tray_") + QString::fromLatin1(key));
            b->setProperty("kind", QStringLiteral("zoom"));
            b->setToolTip(tip);
            b->setCursor(Qt::PointingHandCursor);
            const QString k = QString::fromLatin1(key);
            connect(b, &QPushButton::clicked, this, [this, k] { finish(k); });
            return b;
        };
        controls->addWidget(zoom("pet_zoom_out", QStringLiteral("−"), QStringLiteral("缩小")));
        auto* slider = new QSlider(Qt::Horizontal, row);
        slider->setObjectName(QStringLiteral("tray_scale_slider"));
        slider->setRange(arguments.value(QStringLiteral("min")).toInt(), arguments.value(QStringLiteral("max")).toInt());
        slider->setSingleStep(arguments.value(QStringLiteral("step")).toInt());
        slider->setPageStep(arguments.value(QStringLiteral("step")).toInt());
        // Set after the range, which would otherwise clamp it to the slider's default limits, and
        // before the connection below, so that opening the menu sends no `scaleChanged`.
        slider->setValue(m_scale);
        // The popup can outlive the channel for a moment, as the channel's destructor only
        // schedules its deletion.
        QPointer<TrayMenuChannel> channelGuard(&channel);
        // The keys step by "step"; a drag lands on every size the pet can have (multiples of 5
        // from the minimum up), 25 % and 165 % included.
        connect(slider, &QSlider::valueChanged, this, [this, title, slider, channelGuard](int value) {
            const int snapped = normalizePetScalePercent(value);
            if (snapped != value) {
                // Changing the value runs this handler again, nested. If 83 normalises to 85, the
                // inner call stores and reports 85, and the outer one returns without reporting
                // 83.
                slider->setValue(qBound(slider->minimum(), snapped, slider->maximum()));
                return;
            }
            m_scale = value;
            title->setText(QStringLiteral("宠物大小（%1%）").arg(value));
            if (channelGuard) Q_EMIT channelGuard->methodCalled(QStringLiteral("scaleChanged"), value);
        });
        controls->addWidget(slider, 1);
        controls->addWidget(zoom("pet_zoom_in", QStringLiteral("+"), QStringLiteral("放大")));
        controls->addWidget(zoom("pet_zoom_reset", QStringLiteral("1:1"), QStringLiteral("恢复默认")));
        layout->addLayout(controls);
        return row;
    }

    int m_scale = 100;
    bool m_finished = false;
    bool m_wasActive = false; // closes on losing the focus only once it has had it
};

// Opens next to the pointer, kept on the screen it is on.
void placeNearCursor(QWidget* popup) {
    // Centres the popup on the pointer with its bottom edge at it, then clamps to the available
    // area. For a 260 x 300 popup, a pointer at (1900, 1060) and an area of 1920 x 1040 from the
    // origin, (1770, 760) becomes (1659, 739).
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QPoint at(cursor.x() - popup->width() / 2, cursor.y() - popup->height());
    at.setX(qBound(area.left(), at.x(), area.right() - popup->width()));
    at.setY(qBound(area.top(), at.y(), area.bottom() - popup->height()));
    popup->move(at);
}
} // namespace

TrayMenuPopupChannel::TrayMenuPopupChannel(QObject* parent) : TrayMenuChannel(parent) {}

TrayMenuPopupChannel::~TrayMenuPopupChannel() {
    // Deferred so that a popup handler still on the stack can return first. The QPointer is
    // already null if the window has gone.
    if (m_popup) m_popup->deleteLater();
}

// `arguments` is a reference and is read only before the `co_await`; the caller's map may no
// longer exist after the suspension.
QCoro::Task<TrayMenuChannel::Reply> TrayMenuPopupChannel::invokeShow(const QVariantMap& arguments) {
    if (m_popup) co_return Reply{Outcome::platformError, {}, QStringLiteral("a tray menu is already open")};
    auto* popup = new PopupWindow(arguments, *this);
    m_popup = popup;
    placeNearCursor(popup);
    // A menu, not a window of its own: no button in the taskbar, no place in the pager.
    keepOffTaskbar(*popup);
    popup->show();
    // The popup must gain the focus once, or `m_wasActive` stays false and a click elsewhere will
    // not close it.
    popup->activateWindow();
    // `closedWith` is emitted only once, so nothing that suspends or runs an event loop may come
    // between showing the popup and this wait.
    const QVariant result = co_await qCoro(popup, &PopupWindow::closedWith);
    // Resumed from a call queued on the popup, so it is still alive here.
    if (popup == m_popup) m_popup.clear();
    // A direct delete would destroy the popup while the queued call that resumed this coroutine is
    // still running on it.
    popup->deleteLater();
    // A dismissal is also `Outcome::ok`; the caller tells it apart by the null "key" in the map.
    co_return Reply{Outcome::ok, result, {}};
}

} // namespace tamora

#include "tray_menu_popup.moc"
