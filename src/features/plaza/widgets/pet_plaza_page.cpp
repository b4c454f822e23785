/*
 * Builds the plaza screen as one scrolling grid, with the header, state panel and footer handed to
 * the grid view as plain widgets, and keeps it in step with the list controller. Chips, wheel,
 * buttons and scrolling become controller calls; the controller's change signal comes back through
 * render, which rewrites model, chips, panel and footer from the state. Covers take a side path:
 * painting a card asks the shared cache, whose loaded or failed signal triggers a repaint. The
 * kept scroll offset must be restored before it may be saved again. Opening a card or customising
 * first awaits the signed-in state.
 */
#include "features/plaza/widgets/pet_plaza_page.h"

#include "base/clock.h"
#include "base/log.h"
#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/plaza/plaza_list_controller.h"
#include "features/plaza/widgets/plaza_grid.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace tamora {

namespace {
// Scroll-bar distance to the end below which more is asked for: with a maximum of 2000, a value of
// 1681 leaves 319 and loads, while 1680 leaves 320 and does not.
constexpr int kLoadMoreThreshold = 320;
// Upward wheel travel at the top of the page that counts as pulling to refresh (two notches).
constexpr int kPullToRefresh = 240;

// The customisation banner: the whole card and its button start customising.
class CustomizeBanner final : public QAbstractButton {
public:
    explicit CustomizeBanner(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("plaza_customize_banner"));
        // This text is not painted, because paintEvent draws only the card; it supplies the
        // accessible name, and the visible title is a label of its own.
        setText(QStringLiteral("定制专属宠物"));
        setAccessibleName(text());
        setAccessibleDescription(QStringLiteral("上传爱宠照片，生成你的桌面伙伴"));
        setCursor(Qt::PointingHandCursor);
        const ColorScheme& c = AppTheme::current().colors;
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        auto* icon = new QLabel(this);
        icon->setFixedSize(48, 48);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(AppIcons::pixmap(QStringLiteral("star_shine-fill"), c.onPrimaryContainer, 26));
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;").arg(c.primaryContainer.name()));
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(QStringLiteral("定制专属宠物"), 17, QFont::Bold, c.onSurface, this));
        auto* line = makeLabel(QStringLiteral("上传爱宠照片，生成你的桌面伙伴"), 12, QFont::Normal, c.onSurfaceVariant, this);
        line->setWordWrap(true);
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        m_button = new QPushButton(QStringLiteral("立即定制"), this);
        m_button->setObjectName(QStringLiteral("plaza_customize_button"));
        m_button->setProperty("kind", QStringLiteral("filled"));
        m_button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_button);
        // Mouse events pass through the labels, so a press on the icon or the texts lands on the
        // card itself. The inner button is not a QLabel and keeps its own presses.
        for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPushButton* button() const { return m_button; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The inset of 1 leaves room for the border: half of the 1.5-wide stroke, 0.75, falls
        // outside the path and would otherwise be cut off at the widget's edge.
        card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), AppTheme::kCardRadius, AppTheme::kCardRadius);
        p.fillPath(card, theme.cardColor());
        p.setPen(QPen(withAlpha(theme.colors.primary, underMouse() ? 0.5 : 0.25), 1.5));
        p.drawPath(card);
    }

private:
    QPushButton* m_button;
};

// The fixed height of 64 leaves room for the 56-pixel icons that renderState puts here.
QLabel* iconLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(64);
    return label;
}
} // namespace

// The order matters: the builders create the widgets that onScrolled and render dereference, so
// they run before the scroll bar and the controller are connected. The closing render shows
// whatever the controller already holds, so a recreated page has its items at once; loading waits
// for the first show.
PetPlazaPage::PetPlazaPage(AppScope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_controller(plazaListControllerProvider(scope)) {
    setObjectName(QStringLiteral("pet_plaza_page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new PlazaListModel(this);
    m_grid = new PlazaGridView(this);
    m_grid->setObjectName(QStringLiteral("plaza_grid"));
    m_grid->setAccessibleName(QStringLiteral("宠物广场"));
    m_delegate = new PlazaCardDelegate(m_grid);
    // The delegate keeps the closure, so it goes through a guarded pointer and answers with a
    // placeholder once the page is gone.
    QPointer<PetPlazaPage> self(this);
    m_delegate->setCoverPainter([self](QPainter& painter, const QRect& box, const PlazaListItem& item) {
        return self ? self->paintCover(painter, box, item) : PlazaCardDelegate::Cover::placeholder;
    });
    m_grid->setItemDelegate(m_delegate);
    // One timer turns the card spinners: 24 degrees every 60 ms makes 15 steps, about 900 ms a
    // turn. paintCover starts it and coverSettled stops it when no cover is pending.
    m_coverSpin = new QTimer(this);
    m_coverSpin->setInterval(60);
    connect(m_coverSpin, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 24) % 360;
        m_delegate->setSpinnerAngle(m_spinnerAngle);
        m_grid->viewport()->update();
    });
    // The cache is shared, so these signals can also report covers this page never asked for;
    // coverSettled drops those.
    CoverImageCache& covers = CoverImageCache::instance();
    connect(&covers, &CoverImageCache::loaded, this, &PetPlazaPage::coverSettled);
    connect(&covers, &CoverImageCache::failed, this, &PetPlazaPage::coverSettled);
    m_grid->setModel(m_model);
    m_grid->setHeader(buildHeader());
    m_grid->setStateWidget(buildState());
    m_grid->setFooter(buildFooter());
    layout->addWidget(m_grid);

    // Each scroll change restarts this timer, so a continuous scroll is saved once, 150 ms after
    // it comes to rest, and not at every step.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(150);
    connect(m_saveTimer, &QTimer::timeout, this, &PetPlazaPage::saveOffset);
    // Upward wheel travel is forgotten after 500 ms without more of it, so single notches spread
    // over time do not add up to a refresh.
    m_pullReset = new QTimer(this);
    m_pullReset->setSingleShot(true);
    m_pullReset->setInterval(500);
    connect(m_pullReset, &QTimer::timeout, this, [this] { m_pull = 0; });
    // A scroll area receives its wheel events on the viewport, so the filter has to sit there and
    // not on the grid.
    m_grid->viewport()->installEventFilter(this);

    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &PetPlazaPage::onScrolled);
    connect(m_grid, &PlazaGridView::cardOpened, this, [this](int row) {
        if (row >= 0 && row < m_model->rowCount()) openItem(m_model->item(row).id);
    });
    auto* refreshKey = new QShortcut(QKeySequence::Refresh, this);
    connect(refreshKey, &QShortcut::activated, this, [this] { m_controller.refresh(); });

    connect(&m_controller, &Notifier::changed, this, &PetPlazaPage::render);
    render();
}

// Returns the header without a parent; the constructor hands it to the grid. It also fills
// m_refreshRow and m_chips, which render relies on.
QWidget* PetPlazaPage::buildHeader() {
    const ColorScheme& c = AppTheme::current().colors;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("plaza_header"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(16, 16, 16, 4);
    layout->setSpacing(12);
    layout->addWidget(makeLabel(QStringLiteral("宠物广场"), 24, QFont::Bold, c.onSurface, header));

    m_refreshRow = new QWidget(header);
    auto* refreshLayout = new QHBoxLayout(m_refreshRow);
    refreshLayout->setContentsMargins(0, 0, 0, 0);
    refreshLayout->addStretch();
    auto* refreshSpinner = new ProgressSpinner(20, m_refreshRow);
    refreshSpinner->setObjectName(QStringLiteral("plaza_refreshing"));
    refreshLayout->addWidget(refreshSpinner);
    refreshLayout->addStretch();
    m_refreshRow->hide();
    layout->addWidget(m_refreshRow);

    auto* banner = new CustomizeBanner(header);
    connect(banner, &QAbstractButton::clicked, this, [this] { startCustomizing(); });
    // The inner button consumes its own clicks and the card does not see them, so both signals are
    // connected and one click still starts one run.
    connect(banner->button(), &QPushButton::clicked, this, [this] { startCustomizing(); });
    layout->addWidget(banner);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The position in m_chips equals the position in kPlazaCategories; render and chooseCategory
    // use one index for both, so chips must be appended in this order.
    for (int i = 0; i < static_cast<int>(kPlazaCategories.size()); ++i) {
        const PlazaCategory category = kPlazaCategories[static_cast<std::size_t>(i)];
        auto* chip = new QPushButton(plazaCategoryLabel(category), header);
        chip->setObjectName(QStringLiteral("plaza_category_") + plazaCategoryName(category));
        chip->setAccessibleName(chip->text());
        chip->setProperty("kind", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setAutoExclusive(false);
        chip->setCursor(Qt::PointingHandCursor);
        // Toggled, not clicked: assistive technology toggles a checkable button without a click.
        connect(chip, &QPushButton::toggled, this, [this, i] {
            // setChecked emits toggled as well. Without this flag, the checks set by render and
            // chooseCategory would each count as a new choice by the user.
            if (!m_rendering) chooseCategory(i);
        });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch();
    layout->addLayout(chips);
    return header;
}

QWidget* PetPlazaPage::buildState() {
    const ColorScheme& c = AppTheme::current().colors;
    m_state = new QWidget;
    m_state->setObjectName(QStringLiteral("plaza_state"));
    auto* layout = new QVBoxLayout(m_state);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(10);
    // With the stretch of 2 at the bottom, this puts the content a third of the way down the spare
    // height: of 300 spare pixels, 100 go above and 200 below.
    layout->addStretch(1);
    m_stateSpinner = new ProgressSpinner(36, m_state);
    m_stateSpinner->setObjectName(QStringLiteral("plaza_state_spinner"));
    layout->addWidget(m_stateSpinner, 0, Qt::AlignHCenter);
    m_stateIcon = iconLabel(m_state);
    layout->addWidget(m_stateIcon);
    m_stateTitle = makeLabel(QString(), 15, QFont::DemiBold, c.onSurface, m_state);
    m_stateTitle->setObjectName(QStringLiteral("plaza_state_title"));
    m_stateTitle->setAlignment(Qt::AlignCenter);
    m_stateTitle->setWordWrap(true);
    layout->addWidget(m_stateTitle);
    m_stateDetail = makeLabel(QString(), 13, QFont::Normal, c.onSurfaceVariant, m_state);
    m_stateDetail->setObjectName(QStringLiteral("plaza_state_detail"));
    m_stateDetail->setAlignment(Qt::AlignCenter);
    m_stateDetail->setWordWrap(true);
    layout->addWidget(m_stateDetail);
    m_stateButton = new QPushButton(m_state);
    m_stateButton->setObjectName(QStringLiteral("plaza_state_button"));
    m_stateButton->setProperty("kind", QStringLiteral("filled"));
    m_stateButton->setCursor(Qt::PointingHandCursor);
    m_stateButton->setMinimumWidth(160);
    // One button serves two states. The action left by the latest renderState decides at click
    // time between a reload and a further loadMore.
    connect(m_stateButton, &QPushButton::clicked, this, [this] {
        if (m_stateAction == StateAction::reload) m_controller.refresh();
        if (m_stateAction == StateAction::retry) m_controller.loadMore();
    });
    layout->addWidget(m_stateButton, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    m_state->hide();
    return m_state;
}

QWidget* PetPlazaPage::buildFooter() {
    const ColorScheme& c = AppTheme::current().colors;
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("plaza_append_status"));
    auto* layout = new QVBoxLayout(m_footer);
    layout->setContentsMargins(24, 4, 24, 4);
    layout->setSpacing(4);
    m_footerSpinner = new ProgressSpinner(24, m_footer);
    m_footerSpinner->setObjectName(QStringLiteral("plaza_append_spinner"));
    layout->addWidget(m_footerSpinner, 0, Qt::AlignHCenter);
    m_footerText = makeLabel(QString(), 13, QFont::Normal, c.error, m_footer);
    m_footerText->setObjectName(QStringLiteral("plaza_append_error"));
    m_footerText->setAlignment(Qt::AlignCenter);
    m_footerText->setWordWrap(true);
    layout->addWidget(m_footerText);
    m_footerRetry = new QPushButton(QStringLiteral("重试"), m_footer);
    m_footerRetry->setObjectName(QStringLiteral("plaza_append_retry"));
    m_footerRetry->setProperty("kind", QStringLiteral("text"));
    m_footerRetry->setCursor(Qt::PointingHandCursor);
    connect(m_footerRetry, &QPushButton::clicked, this, [this] { m_controller.loadMore(); });
    layout->addWidget(m_footerRetry, 0, Qt::AlignHCenter);
    m_footer->hide();
    return m_footer;
}

// Runs once from the constructor and then on each controller change. renderState comes before
// renderFooter, because the footer stays hidden while the state panel shows, and relayout follows
// both so that the grid works with the final visibilities.
void PetPlazaPage::render() {
    const PlazaListState& s = m_controller.state();
    // Counted before the model is replaced, to detect growth at the end: going from 20 to 40 rows
    // queues another end check, while the first fill from 0 to 20 does not.
    const int before = m_model->rowCount();
    m_model->setItems(s.items);
    m_rendering = true;
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(kPlazaCategories[static_cast<std::size_t>(i)] == s.category);
    }
    m_rendering = false;
    m_refreshRow->setVisible(s.refreshing);
    renderState();
    renderFooter();
    m_grid->relayout();
    // A page that arrived while the end is still in view asks for the next one at once.
    if (m_model->rowCount() > before && before > 0) QTimer::singleShot(0, this, &PetPlazaPage::maybeLoadMore);
}

void PetPlazaPage::renderState() {
    const PlazaListState& s = m_controller.state();
    const ColorScheme& c = AppTheme::current().colors;
    enum class Mode { none, loading, error, incomplete, empty } mode = Mode::none;
    // The panel is only for an empty list; with cards on screen, errors and reloads leave them in
    // place. The first match wins, so a running first load hides an older error, and an error
    // hides an incomplete category. With no flag set before anything has loaded, the mode stays
    // none and nothing is claimed.
    if (s.items.isEmpty()) {
        if (s.firstLoading) mode = Mode::loading;
        else if (s.error) mode = Mode::error;
        else if (s.categoryIncomplete) mode = Mode::incomplete;
        else if (s.loadedOnce) mode = Mode::empty;
    }
    m_state->setVisible(mode != Mode::none);
    if (mode == Mode::none) return;
    auto icon = [&](const QString& name) {
        m_stateIcon->setPixmap(AppIcons::pixmap(name, withAlpha(c.onSurfaceVariant, 0.6), 56));
        m_stateIcon->show();
    };
    // The parts go back to a common start, title only and no action, so each case switches on just
    // what it needs and nothing carries over from the mode shown before.
    m_stateSpinner->setVisible(false);
    m_stateIcon->setVisible(false);
    m_stateTitle->setVisible(true);
    m_stateDetail->setVisible(false);
    m_stateButton->setVisible(false);
    m_stateAction = StateAction::none;
    switch (mode) {
    case Mode::loading:
        m_stateSpinner->show();
        m_stateTitle->hide();
        break;
    case Mode::error:
        icon(QStringLiteral("cloud_off"));
        m_stateTitle->setText(*s.error);
        m_stateButton->setText(QStringLiteral("重新加载"));
        m_stateButton->setIcon(AppIcons::icon(QStringLiteral("refresh"), c.onPrimary, 18));
        m_stateButton->show();
        m_stateAction = StateAction::reload;
        break;
    case Mode::incomplete:
        // Nothing loaded so far matches, but the category is not complete, so calling it empty
        // would be wrong. The spinner takes the place of the retry button while loading runs; an
        // append error is shown as detail in both cases.
        if (s.loadingMore) {
            m_stateSpinner->show();
            m_stateTitle->setText(QStringLiteral("正在加载完整分类..."));
        } else {
            icon(QStringLiteral("cloud_off"));
            m_stateTitle->setText(QStringLiteral("分类数据尚未加载完整"));
            m_stateButton->setText(QStringLiteral("重试"));
            // Clears the refresh icon that the error state may have left on the shared button,
            // since the reset above does not touch icons.
            m_stateButton->setIcon(QIcon());
            m_stateButton->show();
            m_stateAction = StateAction::retry;
        }
        if (s.appendError) {
            m_stateDetail->setText(*s.appendError);
            m_stateDetail->show();
        }
        break;
    case Mode::empty:
        icon(QStringLiteral("pets"));
        m_stateTitle->setText(QStringLiteral("这个分类还没有宠物"));
        m_stateDetail->setText(QStringLiteral("下拉刷新看看吧"));
        m_stateDetail->show();
        break;
    case Mode::none:
        break;
    }
    // The button's text changes with the mode, so the accessible name is copied again each time.
    m_stateButton->setAccessibleName(m_stateButton->text());
}

void PetPlazaPage::renderFooter() {
    const PlazaListState& s = m_controller.state();
    // isHidden reads the flag renderState has just set on the panel. isVisible would not do, as it
    // is also false while the page itself is not on screen.
    if (!m_state->isHidden() || s.items.isEmpty()) {
        m_footer->hide();
        return;
    }
    // Loading is tested before the error, so during a retry the spinner replaces an earlier
    // message even if the state still carries it.
    if (s.loadingMore) {
        m_footerSpinner->show();
        m_footerText->hide();
        m_footerRetry->hide();
        m_footer->show();
    } else if (s.appendError) {
        m_footerSpinner->hide();
        // Under a filter, a failed append means matching pets may be missing, so the message says
        // so: error "X" reads "分类数据尚未加载完整：X" for cats but plain "X" for all.
        const QString prefix = s.category == PlazaCategory::all ? QString() : QStringLiteral("分类数据尚未加载完整：");
        m_footerText->setText(prefix + *s.appendError);
        m_footerText->show();
        m_footerRetry->show();
        m_footer->show();
    } else {
        m_footer->hide();
    }
}

// Runs at every show, yet each deferred step happens once per page: restoreOffset clears its own
// flag and m_initialRequested guards the load. Restoring goes first, so the kept position is
// applied to the items already held.
void PetPlazaPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QPointer<PetPlazaPage> self(this);
    // After the first frame: put the grid back where it was, then load what is missing.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->restoreOffset();
        if (!self->m_initialRequested) {
            self->m_initialRequested = true;
            self->m_controller.loadInitial();
        }
    });
}

// Saves at once instead of waiting for the timer, which may still be running when the page goes
// away.
void PetPlazaPage::hideEvent(QHideEvent* event) {
    saveOffset();
    QWidget::hideEvent(event);
}

// The layout is brought up to date first, because a scroll bar clamps to its maximum: an offset of
// 1200 set while the maximum is still 0 would end up at 0. The flag is cleared before the value
// changes, so saving works from here on. Offsets are rounded, 1200.6 becoming 1201.
void PetPlazaPage::restoreOffset() {
    if (!m_restorePending) return;
    m_restorePending = false;
    m_grid->relayout();
    m_grid->verticalScrollBar()->setValue(static_cast<int>(std::lround(m_controller.state().scrollOffset)));
}

// Before the restore, a change of value can come from laying out the grid, so it may load more but
// is not scheduled for saving.
void PetPlazaPage::onScrolled() {
    maybeLoadMore();
    if (!m_restorePending) m_saveTimer->start();
}

// Called on scrolling and after the list grows. A list shorter than the viewport has maximum 0 and
// value 0, so the distance is 0 and more is requested without any scrolling. While the state panel
// shows, loading is left to its button.
void PetPlazaPage::maybeLoadMore() {
    const QScrollBar* bar = m_grid->verticalScrollBar();
    if (!m_state->isHidden() || m_model->rowCount() == 0) return;
    if (bar->maximum() - bar->value() < kLoadMoreThreshold) m_controller.loadMore();
}

// Does nothing before the restore, when the bar may still read 0 and would overwrite the kept
// position. Stopping the timer drops a pending save that this one replaces.
void PetPlazaPage::saveOffset() {
    if (m_restorePending) return;
    m_saveTimer->stop();
    m_controller.saveScrollOffset(m_grid->verticalScrollBar()->value());
}

// Also runs for the chip already chosen: the click unchecks it, toggled leads here and the check
// is put back, without relying on the controller to report a change. The list then still glides to
// the top. The index must be a valid position in both m_chips and kPlazaCategories.
void PetPlazaPage::chooseCategory(int index) {
    const PlazaCategory category = kPlazaCategories[static_cast<std::size_t>(index)];
    // The chosen chip stays checked (a click on the selected one would clear it); render() sets the rest.
    m_rendering = true;
    m_chips[index]->setChecked(true);
    m_rendering = false;
    QScrollBar* bar = m_grid->verticalScrollBar();
    // Created on first use and kept, so the value handler is connected once and repeated choices
    // do not stack up handlers.
    if (!m_toTop) {
        m_toTop = new QVariantAnimation(this);
        m_toTop->setDuration(180);
        m_toTop->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_toTop, &QVariantAnimation::valueChanged, this,
                [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    }
    // A choice made during the 180 ms glide starts over from where the bar is now: if the first
    // run has come from 900 down to 400, the new one begins at 400.
    m_toTop->stop();
    if (bar->value() > 0) {
        m_toTop->setStartValue(bar->value());
        m_toTop->setEndValue(0);
        m_toTop->start();
    }
    m_controller.selectCategory(category);
}

// Runs inside painting, so it does not change the list directly; renewals are queued. The checks
// go from no usable address, through expired, cached and failed, to a new request. The result
// tells the delegate whether a picture was drawn, is loading, or is to be replaced by a
// placeholder.
PlazaCardDelegate::Cover PetPlazaPage::paintCover(QPainter& painter, const QRect& box, const PlazaListItem& item) {
    using Cover = PlazaCardDelegate::Cover;
    const std::optional<QString> url = item.usableCoverUrl();
    if (!url || box.isEmpty()) return Cover::placeholder;
    // An address that has run out cannot load: renew it through its page.
    if (item.coverExpired(appClock().nowMs())) {
        // An expiry of 0 never counts as run out, so such a cover goes on to the cache; an expiry
        // of 5000 counts from clock value 5000 itself.
        scheduleCoverRefresh(item.id);
        return Cover::placeholder;
    }
    CoverImageCache& covers = CoverImageCache::instance();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (const std::optional<QPixmap> picture = covers.find(*url, box.size(), CoverFit::crop, dpr, PlazaCardDelegate::coverMask())) {
        painter.drawPixmap(box.topLeft(), *picture);
        return Cover::drawn;
    }
    if (covers.hasFailed(*url)) {
        scheduleCoverRefresh(item.id);
        return Cover::placeholder;
    }
    // Size, fit, pixel ratio and mask are the same as in the lookup above, so that the picture
    // requested is the one the next paint looks for.
    covers.request(*url, box.size(), CoverFit::crop, dpr, PlazaCardDelegate::coverMask());
    // While a cover loads, the spinner's repaints pass through here again and again; being a set,
    // this holds one entry per file however often that happens.
    m_loadingCovers.insert(CoverImageCache::fileKey(*url));
    if (!m_coverSpin->isActive()) m_coverSpin->start();
    return Cover::loading;
}

// Success and failure are handled alike: the repaint sends the card through paintCover again,
// which finds the picture or the failure in the cache. Files this page is not waiting for cause no
// repaint.
void PetPlazaPage::coverSettled(const QString& url) {
    // By file: a load joined under another signed address of the same file settles this one too.
    if (!m_loadingCovers.remove(CoverImageCache::fileKey(url))) return;
    if (m_loadingCovers.isEmpty()) m_coverSpin->stop();
    m_grid->viewport()->update();
}

// An item is asked for once in the page's lifetime, because entries are not removed; otherwise a
// cover that keeps failing would ask again at each repaint. The zero timer moves the call out of
// painting, and the id is captured by value to last until then.
void PetPlazaPage::scheduleCoverRefresh(const QString& itemId) {
    if (m_coverRefreshAsked.contains(itemId)) return;
    m_coverRefreshAsked.insert(itemId);
    QPointer<PetPlazaPage> self(this);
    QTimer::singleShot(0, this, [self, itemId] {
        if (self) self->m_controller.refreshCover(itemId);
    });
}

bool PetPlazaPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (m_grid->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
            // Travel adds up only at the very top: two notches of 120 reach 240 and refresh, and
            // so do sixteen touchpad steps of 15. A wheel event downwards, or away from the top,
            // starts the count again.
            m_pull += wheel->angleDelta().y();
            m_pullReset->start();
            if (m_pull >= kPullToRefresh) {
                m_pull = 0;
                m_controller.refresh();
            }
        } else {
            m_pull = 0;
        }
    }
    // The base filter returns false, so the wheel event still reaches the grid and scrolls it as
    // usual.
    return QWidget::eventFilter(watched, event);
}

// The id is taken by value because the coroutine can outlive the caller's argument, and the page
// may be destroyed during the await, so no member is touched afterwards until the guard is
// checked. The callers drop the task; a QCoro task starts at once and runs on regardless. If the
// signed-in state cannot be read, the error is logged and the user goes to login with the id
// passed along.
QCoro::Task<> PetPlazaPage::openItem(QString itemId) {
    QPointer<PetPlazaPage> self(this);
    saveOffset();
    bool signedIn = false;
    try {
        signedIn = co_await m_scope.isSignedInProvider().value();
    } catch (const std::exception& e) {
        logError(u"PetPlazaPage", u"signed-in state", QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    if (signedIn) {
        openPlazaDetail(m_scope, itemId);
    } else {
        showLogin(m_scope, LoginDestination::plazaDetail, HomeTab::plaza, itemId);
    }
}

// Follows the same guarded await as openItem, and a failed check again counts as signed out. The
// position is saved before the await, while the page certainly still exists.
QCoro::Task<> PetPlazaPage::startCustomizing() {
    QPointer<PetPlazaPage> self(this);
    saveOffset();
    bool signedIn = false;
    try {
        signedIn = co_await m_scope.isSignedInProvider().value();
    } catch (const std::exception& e) {
        logError(u"PetPlazaPage", u"signed-in state", QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    if (!signedIn) {
        showLogin(m_scope, LoginDestination::customize, HomeTab::plaza);
        co_return;
    }
    // The origin tab is recorded and any login request cleared before the account runtime is
    // reset; the home tab is set after the reset, and the switch to setup mode comes last, when
    // the rest is in place.
    m_scope.customizationOriginTabProvider().set(HomeTab::plaza);
    m_scope.loginRequestProvider().set(std::nullopt);
    resetAccountRuntime(m_scope);
    m_scope.homeTabProvider().set(HomeTab::plaza);
    m_scope.appModeProvider().enterSetupMode();
}

} // namespace tamora
