/*
 * Draws the pet's status panel: a header with name, mood and day counts, three stat cards and a
 * dock of action buttons, all inside a widget that fades, slides and scales it in and out. The
 * panel refreshes itself when the stats, the growth or the draft pet announce a change, and
 * replaces the dock buttons only when the list of actions differs. A button click calls the
 * notifiers first and then asks for the panel to be closed. That request leaves as closeRequested;
 * the owner answers it by calling setOpen(false). One linear presence value from 0 (closed) to 1
 * (open) drives opacity, scale and position together.
 */
#include "features/desktop_pet/widgets/interaction_hud.h"

#include "core/app/app_scope.h"
#include "base/asset_paths.h"
#include "base/clock.h"
#include "core/leveling/leveling_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "data/assets/action_animations.h"
#include "data/assets/asset_catalog.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "core/state/current_action_notifier.h"
#include "features/desktop_pet/interaction_hud_rules.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace tamora {

namespace {
const QColor kIntimacyPink(0xFF, 0x6F, 0x91);
const QColor kSatietyOrange(0xFF, 0xA2, 0x4A);
const QColor kHealthGreen(0x55, 0xC9, 0x8B);
const QColor kPlayViolet(0x8B, 0x72, 0xE8);
// The half pixel counts in the dock's height: two rows and the 4 px gap come to 2 × 40.5 + 4 = 85,
// which is kDockMaxHeight.
constexpr double kTileHeight = 40.5;
constexpr int kDockMaxHeight = 85; // two rows of buttons

// Error and primary are read from the current theme on each call, the other three are fixed
// colours. Primary leaves the switch and shares the final return, so there is a colour for a value
// outside the enum as well.
QColor moodColor(HudMoodColor color) {
    switch (color) {
    case HudMoodColor::error: return AppTheme::current().colors.error;
    case HudMoodColor::orange: return kSatietyOrange;
    case HudMoodColor::pink: return kIntimacyPink;
    case HudMoodColor::green: return kHealthGreen;
    case HudMoodColor::primary: break;
    }
    return AppTheme::current().colors.primary;
}

// A shipped picture, or null when it is not there.
QPixmap shippedPicture(const char* path) {
    // Callers have to test isNull() and draw something else, as a missing file gives a null pixmap
    // and no error.
    QPixmap picture(assetPath(QString::fromLatin1(path)));
    return picture;
}

// One stat: icon, value with "%", label and a bar that glides to the new value.
class StatCard final : public QWidget {
public:
    StatCard(QString label, QColor color, const char* iconPath, QWidget* parent)
        : QWidget(parent), m_label(std::move(label)), m_color(color), m_icon(shippedPicture(iconPath)) {
        setFixedHeight(49);
        m_bar.setDuration(500);
        m_bar.setEasingCurve(QEasingCurve::OutCubic);
        // m_shown follows the animation step by step, so it holds what the bar shows now and not
        // the value it is heading for.
        connect(&m_bar, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_shown = v.toDouble();
            update();
        });
    }

    // The first value is shown at once; later ones glide over 500 ms from wherever the bar stands.
    // If the bar is at 48 on its way from 40 to 60 and 30 arrives, it turns round at 48 instead of
    // jumping to 60 first.
    void setValue(qint64 value) {
        const bool first = m_value < 0;
        m_value = value;
        setAccessibleName(m_label + u' ' + QString::number(value) + u'%');
        if (first) {
            m_shown = static_cast<double>(value);
        } else {
            m_bar.stop();
            m_bar.setStartValue(m_shown);
            m_bar.setEndValue(static_cast<double>(value));
            m_bar.start();
        }
        update();
    }
    qint64 value() const { return m_value; }
    // Differs from value() while the bar is gliding.
    double barValue() const { return m_shown; }
    // Tests the new value and not the gliding one, so the card turns red at once while its bar is
    // still moving. 34 is low, 35 is not.
    bool low() const { return m_value < 35; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& palette = AppTheme::current().colors;
        const QColor accent = low() ? palette.error : m_color;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px outline on pixel centres, which keeps it sharp and
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withAlpha(accent, 0.35), 1));
        p.setBrush(withAlpha(palette.surfaceContainerHighest, 0.6));
        p.drawRoundedRect(box, 10, 10);

        const QRectF iconRect(7, 6, 21, 21);
        if (!m_icon.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(iconRect, m_icon, QRectF(m_icon.rect()));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(accent, 0.8));
            p.drawEllipse(iconRect.adjusted(4, 4, -4, -4));
        }
        QFont big = font();
        big.setPixelSize(17);
        big.setWeight(QFont::Bold);
        p.setFont(big);
        p.setPen(low() ? palette.error : palette.onSurface);
        const QString number = QString::number(m_value);
        const QRectF numberRect(32, 4, width() - 36, 24);
        p.drawText(numberRect, Qt::AlignLeft | Qt::AlignVCenter, number);
        // The number is measured in the big font so that the small "%" starts 1 px after its last
        // digit, whether it has one digit or three.
        const double numberWidth = QFontMetricsF(big).horizontalAdvance(number);
        QFont small = font();
        small.setPixelSize(10);
        p.setFont(small);
        p.drawText(QRectF(32 + numberWidth + 1, 9, 14, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%"));

        p.setPen(palette.onSurfaceVariant);
        const QRectF labelRect(7, 28, width() - 20, 14);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(small).elidedText(m_label, Qt::ElideRight, labelRect.width()));
        if (low()) {
            const double labelWidth = QFontMetricsF(small).horizontalAdvance(m_label);
            p.setPen(Qt::NoPen);
            p.setBrush(palette.error);
            // Warning dot, 3 px past the end of the label.
            p.drawEllipse(QRectF(7 + labelWidth + 3, 33, 5, 5));
        }
        const QRectF track(0, height() - 3, width(), 3);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accent, 0.18));
        p.drawRect(track);
        p.setBrush(accent);
        // Only the bar is clamped, the printed number is not. On a card 120 px wide a value of 50
        // fills 60 px, and 130 fills the full 120.
        p.drawRect(QRectF(0, track.top(), track.width() * std::clamp(m_shown, 0.0, 100.0) / 100.0, 3));
    }

private:
    QString m_label;
    QColor m_color;
    QPixmap m_icon;
    // Negative means that no value has been set yet; setValue uses this to skip the first glide.
    qint64 m_value = -1;
    double m_shown = 0;
    QVariantAnimation m_bar;
};

// One dock button: its picture above a one-line label, tinted with its colour on hover.
class HudActionTile final : public QAbstractButton {
public:
    HudActionTile(const QString& key, const QString& label, const QString& tooltip, QPixmap picture,
                  const QString& iconName, QColor color, QWidget* parent)
        : QAbstractButton(parent), m_picture(std::move(picture)), m_color(color) {
        // The drawn icon is made only as a stand-by for a missing picture. paintEvent relies on
        // exactly one of the two being there, and its 23 px picture box less 2 px on each side is
        // the 19 px asked for here.
        if (m_picture.isNull()) m_icon = AppIcons::pixmap(iconName, color, 19);
        setObjectName(key);
        setText(label);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt send the hover events that event() needs for the tooltip, and repaint the tile
        // when the pointer enters or leaves.
        setAttribute(Qt::WA_Hover);
        // Qt's own tooltip delay is app-wide; the dock's is shorter.
        m_tooltipTimer.setObjectName(QStringLiteral("hud_tooltip_timer"));
        m_tooltipTimer.setSingleShot(true);
        m_tooltipTimer.setInterval(InteractionHud::kTooltipDelayMs);
        connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
            // The pointer may have gone by the time the timer fires. Passing rect() lets Qt drop
            // the tip as soon as the pointer leaves the tile.
            if (underMouse()) QToolTip::showText(QCursor::pos(), toolTip(), this, rect());
        });
    }

protected:
    // Runs the tile's own tooltip: hover starts the timer; leaving, pressing or hiding the tile
    // stops it and takes the tip away. Apart from ToolTip, the events still go on to
    // QAbstractButton, which needs them for clicks and hover painting.
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::ToolTip: return true; // shown by our own timer
        case QEvent::HoverEnter: m_tooltipTimer.start(); break;
        case QEvent::HoverLeave:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            m_tooltipTimer.stop();
            // QToolTip is shared by the whole app, so the text is compared first to avoid closing
            // a tip that belongs to another widget.
            if (QToolTip::isVisible() && QToolTip::text() == toolTip()) QToolTip::hideText();
            break;
        default: break;
        }
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool hot = underMouse() || isDown();
        p.setPen(hasFocus() ? QPen(m_color, 1.2) : Qt::NoPen);
        p.setBrush(withAlpha(m_color, hot ? 0.18 : 0.08));
        p.drawRoundedRect(box, 9, 9);
        const QRectF pictureRect((width() - 23) / 2.0, 3, 23, 23);
        if (!m_picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(pictureRect, m_picture, QRectF(m_picture.rect()));
        } else {
            p.drawPixmap(pictureRect.adjusted(2, 2, -2, -2), m_icon, QRectF(m_icon.rect()));
        }
        QFont small = font();
        small.setPixelSize(10);
        // One line: shrink the text until it fits the tile.
        const double room = width() - 6;
        // Each pass tries one pixel less and stops at the first size that fits. A label that fits
        // at 8 px goes 10, 9, 8; the smallest size is 6, and a label still too wide there is drawn
        // at 6 anyway.
        for (int px = 10; px > 6 && QFontMetricsF(small).horizontalAdvance(text()) > room; --px) small.setPixelSize(px - 1);
        p.setFont(small);
        p.setPen(AppTheme::current().colors.onSurface);
        p.drawText(QRectF(3, 27, room, 11), Qt::AlignCenter, text());
    }

private:
    QPixmap m_picture;
    QPixmap m_icon;
    QColor m_color;
    QTimer m_tooltipTimer;
};

// The panel proper: rebuilt from the stats, the growth and the current pet whenever they change.
class HudPanel final : public QWidget {
public:
    // Builds the fixed widgets once; refresh() then fills them, so every label, card and the dock
    // must exist before it is called at the end. onClose is used by the close button and by each
    // dock button after its action.
    HudPanel(AppScope& scope, std::function<void()> onClose, QWidget* parent)
        : QWidget(parent), m_scope(scope), m_onClose(std::move(onClose)) {
        setObjectName(QStringLiteral("hud_panel"));
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedWidth(InteractionHud::kPanelWidth);
        const ColorScheme& palette = AppTheme::current().colors;

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(3);

        auto* header = new QWidget(this);
        header->setFixedHeight(34);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* badge = new QLabel(header);
        badge->setFixedSize(34, 34);
        badge->setAlignment(Qt::AlignCenter);
        // The same red, green and blue as kIntimacyPink (0x6F is 111, 0x91 is 145), written out
        // for the style sheet, so a change to one needs a change to the other.
        badge->setStyleSheet(QStringLiteral("background: rgba(255,111,145,40); border-radius: 10px;"));
        const QPixmap intimacy = shippedPicture(BuiltInImages::intimacyIcon);
        if (!intimacy.isNull()) {
            badge->setPixmap(intimacy.scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            badge->setPixmap(AppIcons::pixmap(QStringLiteral("pets"), kIntimacyPink, 20, devicePixelRatioF()));
        }
        row->addWidget(badge);

        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        m_name = new PlainLabel(header);
        m_name->setObjectName(QStringLiteral("hud_pet_name"));
        QFont nameFont = font();
        nameFont.setPixelSize(14);
        nameFont.setWeight(QFont::Bold);
        m_name->setFont(nameFont);
        m_mood = new QLabel(header);
        m_mood->setObjectName(QStringLiteral("hud_mood"));
        QFont moodFont = font();
        moodFont.setPixelSize(11);
        m_mood->setFont(moodFont);
        names->addWidget(m_name);
        names->addWidget(m_mood);
        row->addLayout(names, 1);

        m_metrics = new QWidget(header);
        m_metrics->setObjectName(QStringLiteral("hud_companion_metrics"));
        m_metrics->setFixedHeight(30);
        auto* metrics = new QVBoxLayout(m_metrics);
        metrics->setContentsMargins(0, 0, 0, 0);
        metrics->setSpacing(0);
        m_days = new QLabel(m_metrics);
        m_count = new QLabel(m_metrics);
        for (QLabel* label : {m_days, m_count}) {
            QFont f = font();
            f.setPixelSize(10);
            label->setFont(f);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            metrics->addWidget(label);
        }
        row->addWidget(m_metrics);

        auto* close = new QToolButton(header);
        close->setObjectName(QStringLiteral("hud_close_btn"));
        close->setFixedSize(28, 28);
        close->setAutoRaise(true);
        close->setIcon(AppIcons::icon(QStringLiteral("close"), palette.onSurfaceVariant, 18));
        close->setIconSize(QSize(18, 18));
        close->setToolTip(QStringLiteral("关闭"));
        close->setAccessibleName(QStringLiteral("关闭宠物状态"));
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QToolButton::clicked, this, [this] { m_onClose(); });
        row->addWidget(close);
        column->addWidget(header);

        auto* cards = new QHBoxLayout;
        cards->setSpacing(6);
        m_intimacy = new StatCard(QStringLiteral("亲密度"), kIntimacyPink, BuiltInImages::intimacyIcon, this);
        m_satiety = new StatCard(QStringLiteral("饱食度"), kSatietyOrange, BuiltInImages::satietyIcon, this);
        m_health = new StatCard(QStringLiteral("健康度"), kHealthGreen, BuiltInImages::healthIcon, this);
        m_intimacy->setObjectName(QStringLiteral("hud_stat_intimacy"));
        m_satiety->setObjectName(QStringLiteral("hud_stat_satiety"));
        m_health->setObjectName(QStringLiteral("hud_stat_health"));
        cards->addWidget(m_intimacy);
        cards->addWidget(m_satiety);
        cards->addWidget(m_health);
        column->addLayout(cards);

        m_dock = new QScrollArea(this);
        m_dock->setObjectName(QStringLiteral("hud_actions_strip"));
        m_dock->setFrameShape(QFrame::NoFrame);
        m_dock->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_dock->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Lets the button strip take the full width of the dock, which its four stretched columns
        // then share.
        m_dock->setWidgetResizable(true);
        m_dock->setAttribute(Qt::WA_TranslucentBackground);
        m_dock->viewport()->setAutoFillBackground(false);
        m_dock->setMaximumHeight(kDockMaxHeight);
        column->addWidget(m_dock);

        auto rebuild = [this] { refresh(); };
        // Having this panel as context ends the three connections with it, so a notifier cannot
        // call into a deleted panel.
        connect(&scope.statsProvider(), &Notifier::changed, this, rebuild);
        connect(&scope.levelingProvider(), &Notifier::changed, this, rebuild);
        connect(&scope.draftPetProvider(), &Notifier::changed, this, rebuild);
        refresh();
    }

    // Writes the whole panel anew from the current state, whichever notifier called. It is cheap
    // enough to run on each change because refreshDock() returns early while the actions stay the
    // same.
    void refresh() {
        const Pet& pet = m_scope.draftPetProvider().state();
        const PetStats& stats = m_scope.statsProvider().state();
        // Read once, so the day count and today's interactions are worked out for the same moment
        // even around midnight.
        const qint64 now = appClock().nowMs();

        const QString name = pet.name.trimmed();
        // A name of nothing but spaces counts as empty after trimming and gets the placeholder.
        // Longer names are cut with an ellipsis at 120 px, measured in the label's own font.
        m_name->setText(QFontMetricsF(m_name->font()).elidedText(name.isEmpty() ? QStringLiteral("未命名宠物") : name,
                                                                  Qt::ElideRight, 120));
        const HudMood mood = hudMood(stats);
        const QColor color = moodColor(mood.color);
        m_mood->setText(mood.text);
        m_mood->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        const int days = companionDayCount(pet.acquiredAt, stats.companionStartedAt, now);
        const qint64 count = interactionCountForToday(stats, now);
        m_days->setText(QStringLiteral("陪伴 ") + QString::number(days) + QStringLiteral(" 天"));
        // The day count takes the mood's colour, so the two change together.
        m_days->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        m_count->setText(QStringLiteral("今日互动 ") + QString::number(count) + QStringLiteral(" 次"));
        m_count->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().colors.onSurfaceVariant.name()));
        m_metrics->setAccessibleName(QStringLiteral("陪伴 ") + QString::number(days) + QStringLiteral(" 天，今日互动 ") +
                                     QString::number(count) + QStringLiteral(" 次"));
        m_intimacy->setValue(stats.intimacy);
        m_satiety->setValue(stats.satiety);
        m_health->setValue(stats.health);
        refreshDock(pet);
    }

    // Works out which actions the pet can offer from its generated assets and the unlocked
    // actions, and replaces the buttons only if that list has changed. Buttons kept in place keep
    // their hover, focus and tooltip state across stat changes.
    void refreshDock(const Pet& pet) {
        const QList<HudActionSlot> slots = ActionAnimations::hudSlots(
            [&pet](const QString& key) { return AssetCatalog::hasGeneratedAsset(pet, key); },
            m_scope.levelingProvider().state().unlockedActions);
        QStringList keys;
        for (const HudActionSlot& slot : slots) keys << slot.actionKey;
        // The widget test matters on the first call: with no actions at all, the new list equals
        // the still empty m_dockKeys, but the dock must yet be given its zero height and be
        // hidden.
        if (keys == m_dockKeys && m_dock->widget()) return;
        m_dockKeys = keys;

        // The old buttons may be inside their own click right now: delete them later.
        if (QWidget* old = m_dock->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        auto* strip = new QWidget;
        strip->setAttribute(Qt::WA_TranslucentBackground);
        auto* grid = new QGridLayout(strip);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(4);
        const ColorScheme& palette = AppTheme::current().colors;
        int index = 0;
        QWidget* previous = nullptr;
        // Places a tile in the next free cell, chains it in the tab order and ties its click to
        // the action followed by the close request. The action can change the stats or unlocked
        // actions and so bring refreshDock() back in while the click is still running; the tile
        // and this handler survive that because the old strip is deleted later.
        auto add = [&](HudActionTile* tile, std::function<void()> onTap) {
            tile->setFixedHeight(static_cast<int>(std::ceil(kTileHeight)));
            tile->setMinimumWidth(40);
            connect(tile, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
                onTap();
                m_onClose();
            });
            // Four tiles to a row: the fifth has index 4 and lands in row 1, column 0.
            grid->addWidget(tile, index / 4, index % 4);
            if (previous) QWidget::setTabOrder(previous, tile);
            previous = tile;
            ++index;
        };
        // The click handlers hold these by reference, so the notifiers have to outlive the
        // buttons.
        CurrentActionNotifier& current = m_scope.currentActionProvider();
        StatsNotifier& statsNotifier = m_scope.statsProvider();
        LevelingNotifier& leveling = m_scope.levelingProvider();
        for (const HudActionSlot& slot : slots) {
            const QString& key = slot.actionKey;
            // Feeding and playing have their own stat calls and add growth (5 and 3). The other
            // actions go through the last branch, which records an interaction and adds no growth
            // here.
            if (key == u"feed") {
                add(new HudActionTile(QStringLiteral("hud_feed_btn"), QStringLiteral("喂食"), QStringLiteral("给宠物喂食"),
                                      shippedPicture(BuiltInImages::satietyIcon), QStringLiteral("pets"), kSatietyOrange,
                                      strip),
                    [&statsNotifier, &leveling, &current] {
                        statsNotifier.feed();
                        leveling.addGrowth(5);
                        current.setAction(ActionAnimations::byKey(QStringLiteral("feed")));
                    });
            } else if (key == u"play") {
                add(new HudActionTile(QStringLiteral("hud_play_btn"), QStringLiteral("玩耍"), QStringLiteral("陪宠物玩耍"),
                                      shippedPicture(BuiltInImages::playIcon), QStringLiteral("pets"), kPlayViolet, strip),
                    [&statsNotifier, &leveling, &current] {
                        statsNotifier.interact();
                        leveling.addGrowth(3);
                        current.setAction(ActionAnimations::byKey(QStringLiteral("play")));
                    });
            } else {
                // The click handler keeps this reference as long as the tile lives, so byKey() has
                // to return a lasting entry and not a temporary.
                const ActionAnimation& action = ActionAnimations::byKey(key);
                // Stays null for actions other than these two, and the tile then draws the icon
                // named by hudActionIconName().
                QPixmap picture;
                if (key == u"headpat") picture = shippedPicture(BuiltInImages::headpatIcon);
                if (key == u"drink") picture = shippedPicture(BuiltInImages::drinkIcon);
                add(new HudActionTile(QStringLiteral("hud_action_") + key, action.label(),
                                      QStringLiteral("让宠物") + action.label(), picture, hudActionIconName(key),
                                      palette.primary, strip),
                    [&statsNotifier, &current, &action] {
                        statsNotifier.recordInteraction();
                        current.setAction(action);
                    });
            }
        }
        // Equal stretch on all four columns keeps tiles in a short row as wide as those in a full
        // one.
        for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
        // Done after the layout is filled, because the scroll area needs it to size the strip.
        // From here the dock owns the strip.
        m_dock->setWidget(strip);
        // Rounds up: 4 tiles give 7 / 4 = 1 row, 5 give 8 / 4 = 2, none give 0.
        const int rows = (index + 3) / 4;
        // One row gives 41 px and two give 85; three would need 130 and are held at 85, leaving
        // the rest to scrolling. No rows is handled apart, as the formula would give a negative
        // height.
        m_dock->setFixedHeight(std::min(kDockMaxHeight, rows == 0 ? 0 : static_cast<int>(std::ceil(rows * kTileHeight + (rows - 1) * 4))));
        m_dock->setVisible(index > 0);
        adjustSize();
        // InteractionHud takes its size hint from this panel, so a dock that grows or shrinks must
        // be announced there too.
        if (parentWidget()) parentWidget()->updateGeometry();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ColorScheme& palette = AppTheme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), InteractionHud::kPanelRadius,
                            InteractionHud::kPanelRadius);
        p.fillPath(path, withAlpha(palette.surface, 0.93));
        p.setPen(QPen(withAlpha(palette.outlineVariant, 0.8), 1));
        p.drawPath(path);
    }

private:
    AppScope& m_scope;
    std::function<void()> m_onClose;
    QLabel* m_name;
    QLabel* m_mood;
    QWidget* m_metrics;
    QLabel* m_days;
    QLabel* m_count;
    StatCard* m_intimacy;
    StatCard* m_satiety;
    StatCard* m_health;
    QScrollArea* m_dock;
    // Keys of the buttons now in the dock, in order; refreshDock() compares against them.
    QStringList m_dockKeys;
};
} // namespace

// Draws the panel faded and scaled about its centre while it opens or closes.
class PanelPresenceEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setPresence(double opacity, double scale) {
        // Skips the repaint when nothing has changed, for instance while the opacity rests at its
        // limit and the scale is already final.
        if (opacity == m_opacity && scale == m_scale) return;
        m_opacity = opacity;
        m_scale = scale;
        update();
    }
    double opacity() const { return m_opacity; }
    double scale() const { return m_scale; }

protected:
    void draw(QPainter* painter) override {
        // The fully open panel is painted directly, without the detour through a pixmap that
        // fading and scaling need.
        if (m_opacity >= 1.0 && m_scale >= 1.0) {
            drawSource(painter);
            return;
        }
        if (m_opacity <= 0.0) return;
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull()) return;
        // The size in logical pixels, so a pixmap from a HiDPI screen is not drawn too large.
        const QRectF target(QPointF(offset), source.deviceIndependentSize());
        painter->save();
        // Multiplies with the opacity already on the painter instead of replacing it.
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin, scaling and moving back shrinks the panel evenly: at
        // scale 0.9 a 300 px wide panel loses 15 px on each side.
        painter->translate(target.center());
        painter->scale(m_scale, m_scale);
        painter->translate(-target.center());
        painter->drawPixmap(target.topLeft(), source);
        painter->restore();
    }

private:
    double m_opacity = 0.0;
    double m_scale = InteractionHud::kClosedScale;
};

InteractionHud::InteractionHud(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("interaction_hud"));
    setAttribute(Qt::WA_TranslucentBackground);
    QPointer<InteractionHud> self(this);
    // The guarded pointer turns a late close request into a no-op once this widget is gone.
    m_panel = new HudPanel(scope, [self] {
        if (self) Q_EMIT self->closeRequested();
    }, this);
    m_effect = new PanelPresenceEffect(m_panel);
    // Hands the effect to the panel, which deletes it; m_effect is only borrowed.
    m_panel->setGraphicsEffect(m_effect);
    // Kept linear because applyPresence() derives two different curves from the same value, one
    // for the fade and one for the movement.
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyPresence(v.toDouble()); });
    // Runs at the end of both directions. The widget is hidden only after closing, so the panel
    // stays visible until its slide out is over.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_open) hide();
    });
    m_panel->adjustSize();
    resize(sizeHint());
    // An explicit hide keeps this child from appearing along with its parent; setOpen(true) is
    // what shows it.
    hide();
}

QSize InteractionHud::sizeHint() const {
    return m_panel->sizeHint().expandedTo(QSize(kPanelWidth, 0));
}

// Starts the slide towards the wanted state and hands over mouse and keyboard at once, without
// waiting for it to finish. Asking for the state it is already in does nothing, so a running slide
// is not restarted.
void InteractionHud::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    // From the moment closing starts, clicks pass through the fading panel to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    if (open) {
        show();
        raise();
        setFocusPolicy(Qt::StrongFocus);
        // Escape reaches keyPressEvent() only while the focus is on this widget or inside it.
        setFocus(Qt::OtherFocusReason);
    } else {
        setFocusPolicy(Qt::NoFocus);
        // A button inside may hold the focus; it has to let go as well, or keys would still go to
        // a closing panel.
        if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
        clearFocus();
    }
    m_animation.stop();
    // Starts from the current presence, so a panel turned round halfway slides and scales on from
    // where it is. The way back still takes the full kSlideMs, however short it is.
    m_animation.setStartValue(m_presence);
    m_animation.setEndValue(open ? 1.0 : 0.0);
    m_animation.setDuration(kSlideMs);
    m_animation.start();
}

// Turns the presence into opacity, scale and position. At 0.5 while opening, opacity is 0.5 × 220
// / 170, about 0.65, and the eased movement is already at 0.875. It uses m_open to choose the
// fade, so setOpen() has to set that before starting the animation.
void InteractionHud::applyPresence(double value) {
    m_presence = value;
    // Opacity runs over the first 170 ms of the 220 ms slide.
    const double fade = std::clamp(value * kSlideMs / kFadeMs, 0.0, 1.0);
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(value);
    // Closing mirrors the fade in time: it starts at once and is over after 170 ms, when the
    // presence is down to about 0.23, so the last part of the slide is not seen.
    m_effect->setPresence(m_open ? fade : std::clamp(1.0 - (1.0 - value) * kSlideMs / kFadeMs, 0.0, 1.0),
                          kClosedScale + (1.0 - kClosedScale) * eased);
    // The panel starts 6% of its height too low and rises into place: for 300 px that is 18 px
    // when closed, about 2 px at half presence and 0 when open.
    const int slide = static_cast<int>(std::lround((1.0 - eased) * 0.06 * m_panel->height()));
    m_panel->move((width() - m_panel->width()) / 2, height() - m_panel->height() + slide);
}

// The panel's resting place in this widget's coordinates. Slide and scale are left out, so the
// outline does not move during the animation.
QPainterPath InteractionHud::panelOutline() const {
    QPainterPath path;
    const QRectF open((width() - m_panel->width()) / 2.0, height() - m_panel->height(), m_panel->width(),
                      m_panel->height());
    path.addRoundedRect(open, kPanelRadius, kPanelRadius);
    return path;
}

double InteractionHud::panelOpacity() const {
    return m_effect->opacity();
}

double InteractionHud::panelScale() const {
    return m_effect->scale();
}

// The panel is placed by hand and not by a layout, so a new size has to centre it and set it on
// the bottom edge again.
void InteractionHud::resizeEvent(QResizeEvent*) {
    applyPresence(m_presence);
}

void InteractionHud::mousePressEvent(QMouseEvent* event) {
    // The empty space around the panel belongs to the window: a tap there closes the panel.
    event->accept();
    // Only a request: m_open stays as it is until setOpen(false) is called.
    if (m_open) Q_EMIT closeRequested();
}

void InteractionHud::keyPressEvent(QKeyEvent* event) {
    // Also gets Escape from a focused button, since Qt passes keys that a child ignores on to its
    // parent. While closed, the key goes to the base class like any other.
    if (event->key() == Qt::Key_Escape && m_open) {
        event->accept();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tamora
