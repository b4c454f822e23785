/*
 * Shows the signed-in account's pets and keeps three things in step with the library controller:
 * the cards, the watches on unfinished orders, and the handling of entry requests. Controller
 * changes run render(), which rebuilds the rows from the whole state, and then syncPolling(),
 * which matches the running watches to the orders in that state. Watch results flow back through
 * onPolledOrder() and onPollFailed(); a terminal order triggers a controller refresh, which closes
 * the loop. The coroutines outlive a single call, so they check a QPointer to the page after each
 * wait. Everything here shares the page's members without locks and relies on running in the GUI
 * thread.
 */
#include "features/pet_library/widgets/pet_library_page.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/account_session.h"
#include "core/app/app_presence.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "core/persistence/app_state_repository.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/pet_preview_rules.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/cover_image_cache.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/orders/pet_order_service.h"
#include "features/pet/pet_activation.h"
#include "features/pet_library/pet_library_controller.h"
#include "features/pet_library/widgets/pet_library_list.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamora {

namespace {
constexpr int kSideMargin = 16;

// The button has no text, so the tooltip doubles as its accessible name.
QToolButton* iconButton(const QString& key, const QString& icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setProperty("kind", QStringLiteral("icon"));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIcon(AppIcons::icon(icon, AppTheme::current().colors.onSurface, 24));
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* createButton(const QString& key, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(AppIcons::icon(QStringLiteral("add"), AppTheme::current().colors.onPrimary, 18), text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    button->setProperty("kind", QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The text of a polling failure for the snack bar.
QString pollingErrorText(std::exception_ptr failure) {
    // Rethrowing is the only way to look inside an exception_ptr. A null pointer throws nothing
    // and falls through to the general message at the end, as do an unknown exception type and a
    // text that is empty after trimming.
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        // Cuts out the first "Exception: " (11 characters) wherever it stands: "Exception:
        // timeout" becomes "timeout".
        const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
        if (at >= 0) text.remove(at, 11);
        text = text.trimmed();
        if (!text.isEmpty()) return text;
    } catch (...) {
    }
    return QStringLiteral("生成进度暂时无法更新，请稍后刷新");
}

// An empty optional equals none of these values, so an item without an order status is not polled.
bool isPolledStatus(const std::optional<PetOrderStatus>& status) {
    return status == PetOrderStatus::paid || status == PetOrderStatus::generationQueued ||
           status == PetOrderStatus::generating;
}
} // namespace

// Builds the widgets, connects the signals and draws once from the controller's present state.
// Nothing is loaded here; the first load waits for showEvent() or a new library request.
PetLibraryPage::PetLibraryPage(AppScope& scope, Options options, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_options(std::move(options)) {
    setObjectName(QStringLiteral("pet_library_page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(buildHeader());

    const ColorScheme& c = AppTheme::current().colors;
    auto* hint = makeLabel(QStringLiteral("生成完成后即可查看详情并选择桌宠"), 13, QFont::Normal, c.onSurfaceVariant, this);
    hint->setObjectName(QStringLiteral("pet_library_hint"));
    hint->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // Sits above the stack, outside it, so an error can show together with cards that are already
    // loaded.
    layout->addWidget(buildErrorCard());

    m_body = new QStackedWidget(this);
    m_loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* spinner = new ProgressSpinner(36, m_loading);
    spinner->setObjectName(QStringLiteral("pet_library_loading"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(m_loading);
    // The empty state is built when a library first turns out empty, not with every page.
    m_blank = new QWidget(m_body);
    m_body->addWidget(m_blank);

    m_model = new PetLibraryListModel(this);
    m_list = new PetLibraryListView(m_body);
    m_list->setObjectName(QStringLiteral("pet_library_list"));
    m_list->setAccessibleName(QStringLiteral("我的宠物"));
    auto* delegate = new PetLibraryCardDelegate(m_list);
    QPointer<PetLibraryPage> self(this);
    // Runs inside the list's paint event, so it only draws what the cache already holds and
    // otherwise asks for it. It returns true only when it has drawn the pixmap; a later repaint
    // gets another try.
    delegate->setCoverPainter([self](QPainter& painter, const QRect& box, const UserPetListItem& item) {
        if (!self) return false;
        const QString url = item.coverUrl.value_or(QString()).trimmed();
        // An expiry of 0 or less skips the check, so such an address is never treated as expiring.
        const bool expiring = item.coverExpiresAt > 0 && isAddressExpiring(item.coverExpiresAt, appClock().nowMs());
        if (url.isEmpty() || expiring) {
            // A pet still being generated may have no usable cover yet, so it does not cause a
            // reload.
            if (!item.isGenerating()) self->scheduleCoverRefresh();
            return false;
        }
        CoverImageCache& cache = CoverImageCache::instance();
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Size, pixel ratio and mask are part of the lookup, so the request further down must pass
        // the same values for its result to be found here.
        if (const std::optional<QPixmap> pixmap = cache.find(url, box.size(), CoverFit::crop, dpr, CoverMask::circle())) {
            painter.drawPixmap(box.topLeft(), *pixmap);
            return true;
        }
        // A failed address is not requested again from here; reloading the list may bring a
        // different one.
        if (cache.hasFailed(url)) {
            if (!item.isGenerating()) self->scheduleCoverRefresh();
        } else {
            cache.request(url, box.size(), CoverFit::crop, dpr, CoverMask::circle());
        }
        return false;
    });
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    // The cache is shared and outlives the page, so the viewport serves as context and the
    // connection ends with it. The repaint makes the cover painter look in the cache again.
    connect(&CoverImageCache::instance(), &CoverImageCache::loaded, m_list->viewport(), [this] { m_list->viewport()->update(); });
    connect(m_list, &PetLibraryListView::cardOpened, this, &PetLibraryPage::openItem);
    connect(m_list, &PetLibraryListView::summonClicked, this, [this](const QString& key) { summon(key); });
    // Compares serials so that a change of the request state that carries no new request does not
    // start another load.
    connect(&m_scope.petLibraryRequestProvider(), &Notifier::changed, this, [this] {
        if (m_scope.petLibraryRequestProvider().state().serial != m_handledSerial) handleRequest();
    });
    // A sign-in or sign-out replaces the controller: follow the new one (queued, so that the
    // old one has been let go first).
    connect(&m_scope, &AppScope::authSessionChanged, this, [this] {
        bindController();
        render();
    }, Qt::QueuedConnection);
    // The state signal belongs to QGuiApplication. Without one the cast gives null, m_appActive
    // stays true and polling is never paused.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &PetLibraryPage::onApplicationStateChanged);
    }
    // render() uses the header, error card, stack, model and list without null checks, so all of
    // them must exist by now. Only the empty state may still be missing.
    bindController();
    render();
}

// Disconnects and releases the watches while the members their handlers use are still alive.
PetLibraryPage::~PetLibraryPage() {
    cancelAllPollers();
}

QWidget* PetLibraryPage::buildHeader() {
    const ColorScheme& c = AppTheme::current().colors;
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    // 16 - 4 = 12 pixels on each side, four less than the hint and the error card.
    row->setContentsMargins(kSideMargin - 4, 0, kSideMargin - 4, 0);
    row->setSpacing(6);
    m_back = iconButton(QStringLiteral("pet_library_back"), QStringLiteral("arrow_back"), QStringLiteral("返回"), header);
    connect(m_back, &QToolButton::clicked, this, [this] { openHome(m_scope, HomeTab::my); });
    row->addWidget(m_back);
    auto* title = makeLabel(QStringLiteral("我的宠物"), 24, QFont::Bold, c.onSurface, header);
    title->setObjectName(QStringLiteral("pet_library_title"));
    row->addWidget(title);
    row->addStretch();
    m_add = createButton(QStringLiteral("add_pet_button"), QStringLiteral("新增宠物"), header);
    connect(m_add, &QPushButton::clicked, this, &PetLibraryPage::createPet);
    row->addWidget(m_add);
    // Decided once, when the header is built; a callback set later would not bring the button up.
    if (m_options.onLogout) {
        auto* logout = iconButton(QStringLiteral("my_logout_button"), QStringLiteral("logout"), QStringLiteral("退出登录"), header);
        connect(logout, &QToolButton::clicked, this, [this] {
            if (m_options.onLogout) m_options.onLogout();
        });
        row->addWidget(logout);
    }
    m_refresh = iconButton(QStringLiteral("pet_library_refresh"), QStringLiteral("refresh"), QStringLiteral("刷新"), header);
    // Looks the controller up on each click, so the button still reaches the right one after a
    // sign-in has replaced it.
    connect(m_refresh, &QToolButton::clicked, this, [this] { controller().refresh(); });
    row->addWidget(m_refresh);
    return header;
}

QWidget* PetLibraryPage::buildErrorCard() {
    const ColorScheme& c = AppTheme::current().colors;
    auto* outer = new QWidget(this);
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    auto* card = new QFrame(outer);
    card->setObjectName(QStringLiteral("pet_library_error"));
    // The object name in the selector matters: QLabel derives from QFrame, so a plain QFrame rule
    // would also paint the icon and the text. HexArgb keeps the alpha value in the colour string.
    card->setStyleSheet(QStringLiteral("QFrame#pet_library_error { background: %1; border-radius: 14px; }")
                            .arg(withAlpha(c.error, 0.10).name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(8);
    auto* icon = new QLabel(card);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("error"), c.error, 20));
    layout->addWidget(icon);
    m_errorText = makeLabel(QString(), 13, QFont::Normal, c.error, card);
    m_errorText->setObjectName(QStringLiteral("pet_library_error_text"));
    m_errorText->setWordWrap(true);
    layout->addWidget(m_errorText, 1);
    auto* retry = new QPushButton(QStringLiteral("重试"), card);
    retry->setObjectName(QStringLiteral("pet_library_retry"));
    retry->setAccessibleName(retry->text());
    retry->setProperty("kind", QStringLiteral("text"));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { controller().refresh(); });
    layout->addWidget(retry);
    outerLayout->addWidget(card);
    // Keeps the outer widget, not the card, so that hiding it also removes the side margins from
    // the layout.
    m_errorCard = outer;
    m_errorCard->hide();
    return outer;
}

// Called by render() at most once, while m_empty is null; the caller adds the result to the stack.
QWidget* PetLibraryPage::buildEmptyState() {
    const ColorScheme& c = AppTheme::current().colors;
    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("pet_library_empty"));
    auto* layout = new QVBoxLayout(m_empty);
    layout->setSpacing(12);
    // One part of the spare height goes above the content and two parts below: of 300 spare
    // pixels, 100 above and 200 below.
    layout->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("pets"), withAlpha(c.onSurfaceVariant, 0.6), 72));
    layout->addWidget(icon);
    auto* text = makeLabel(QStringLiteral("还没有宠物"), 16, QFont::DemiBold, c.onSurface, m_empty);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* create = createButton(QStringLiteral("pet_library_create"), QStringLiteral("创建宠物"), m_empty);
    create->setMinimumWidth(160);
    connect(create, &QPushButton::clicked, this, &PetLibraryPage::createPet);
    layout->addWidget(create, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return m_empty;
}

// The QPointer turns null when the controller is destroyed; binding again here means callers never
// dereference a dead one.
PetLibraryController& PetLibraryPage::controller() {
    if (!m_controller) bindController();
    return *m_controller;
}

// Cheap to repeat: when the provider still returns the bound controller, nothing changes.
// Otherwise the old connection is cut first, so that only one controller drives the page.
void PetLibraryPage::bindController() {
    PetLibraryController& current = petLibraryControllerProvider(m_scope);
    if (m_controller == &current) return;
    disconnect(m_controllerConnection);
    m_controller = &current;
    m_controllerConnection = connect(&current, &Notifier::changed, this, [this] {
        render();
        syncPolling();
    });
}

// Rebuilds the rows and sets every state-dependent widget from scratch, so it can be called after
// any change and in any order. It reads the controller state, m_selectedRef, m_polledOrders and
// m_summoningKey, and starts no loads or polls.
void PetLibraryPage::render() {
    const PetLibraryState& s = controller().state();
    QList<PetLibraryRow> rows;
    rows.reserve(s.items.size());
    for (const UserPetListItem& item : s.items) {
        PetLibraryRow row{item, item.isCurrent || (m_selectedRef && item.ref == *m_selectedRef), QString()};
        if (item.isGenerating()) {
            // The polled order is newer than the list's own copy and refines the progress label.
            // It stays in m_polledOrders after its poller is cancelled, so the label holds its
            // last progress while polling is paused.
            const auto polled = item.ref.orderId ? m_polledOrders.constFind(*item.ref.orderId) : m_polledOrders.cend();
            row.generatingLabel = petGeneratingLabel(
                item, polled == m_polledOrders.cend() ? std::nullopt : std::optional<PetOrder>(*polled));
        }
        rows.append(row);
    }
    m_model->setRows(rows);
    m_list->setSummoning(m_summoningKey.value_or(QString()));

    m_back->setVisible(!m_options.embedded &&
                       m_scope.petLibraryRequestProvider().state().reason == PetLibraryEntryReason::browse);
    // With no pets this button is hidden; the empty state brings its own create button.
    m_add->setVisible(!s.items.isEmpty());
    m_refresh->setEnabled(!s.loading);
    m_errorCard->setVisible(s.error.has_value());
    m_errorText->setText(s.error.value_or(QString()));

    // The order of the cases matters. Existing cards win, so a reload or an error never takes them
    // away. With no cards, a first load shows the spinner, an error leaves the area blank below
    // the error card, and a finished load shows the empty state. The last case covers the time
    // before any load has started.
    if (!s.items.isEmpty()) m_body->setCurrentWidget(m_list);
    else if (!s.loaded && s.loading) m_body->setCurrentWidget(m_loading);
    else if (s.error) m_body->setCurrentWidget(m_blank);
    else if (s.loaded) {
        if (!m_empty) m_body->addWidget(buildEmptyState());
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_loading);
    }
}

void PetLibraryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing the page again does not repeat the first request; later ones come through
    // the request notifier.
    if (m_firstShown) return;
    m_firstShown = true;
    QPointer<PetLibraryPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->handleRequest();
    });
}

// Reads the stored selection, then loads the list. Callers drop the returned task; a QCoro task
// starts at once and runs on without its handle.
QCoro::Task<> PetLibraryPage::handleRequest() {
    QPointer<PetLibraryPage> self(this);
    const PetLibraryRequest request = m_scope.petLibraryRequestProvider().state();
    // The same serial is skipped only when the list is loaded, so a request whose load did not
    // succeed can be handled again.
    if (request.serial == m_handledSerial && controller().state().loaded) co_return;
    // Recorded before the first wait, so a notifier change during the wait does not handle the
    // same serial twice.
    m_handledSerial = request.serial;
    std::optional<SelectedPetRef> selected;
    try {
        selected = co_await m_scope.appStateRepositoryProvider().loadSelectedPetRef();
    } catch (const std::exception& e) {
        logError(u"PetLibraryPage", u"selected pet", errorText(e));
    }
    if (!self) co_return;
    m_selectedRef = selected;
    // Marks the selected card among the items already present, without waiting for the load.
    render();
    QPointer<PetLibraryController> loading = &controller();
    co_await loading->load();
    // Controller changes already do this; the extra call covers a load that ends without
    // announcing a change.
    if (self) syncPolling();
}

// Compares the orders that should be polled with the pollers that run, then cancels, forgets and
// starts only the differences. Repeated calls with unchanged items therefore do nothing.
void PetLibraryPage::syncPolling() {
    if (!m_appActive) return;
    QSet<QString> target;
    for (const UserPetListItem& item : controller().state().items) {
        // Only generated pets in a polled status count, and without a non-empty order id there is
        // nothing to watch.
        if (item.ref.sourceType != PetSourceType::generated || !isPolledStatus(item.orderStatus)) continue;
        if (item.ref.orderId && !item.ref.orderId->isEmpty()) target.insert(*item.ref.orderId);
    }
    // keys() returns a copy, so cancelPoller() may erase entries during the loop.
    for (const QString& id : m_pollers.keys()) {
        if (!target.contains(id)) cancelPoller(id);
    }
    // A finished id is remembered only while the list still reports the order as unfinished. This
    // stops a stale list from restarting its poller; once the list catches up the id is dropped.
    for (auto it = m_finishedOrders.begin(); it != m_finishedOrders.end();) {
        it = target.contains(*it) ? std::next(it) : m_finishedOrders.erase(it);
    }
    for (const QString& id : std::as_const(target)) {
        if (!m_pollers.contains(id) && !m_finishedOrders.contains(id)) startPoller(id);
    }
}

// The caller must make sure that no poller exists for this id: insert() would replace the entry
// without cutting its connections.
void PetLibraryPage::startPoller(const QString& orderId) {
    Poller poller;
    poller.watch = petOrderService().watchOrder(orderId);
    OrderWatch* watch = poller.watch.get();
    poller.connections << connect(watch, &OrderWatch::orderUpdated, this,
                                  [this, orderId](const PetOrder& order) { onPolledOrder(orderId, order); });
    poller.connections << connect(watch, &OrderWatch::failed, this, [this, orderId, watch] { onPollFailed(orderId, watch); });
    // The pointer comparison ignores a signal from an earlier watch after a new one has taken over
    // the same order. The id is not marked finished here, so a later syncPolling() may start it
    // again.
    poller.connections << connect(watch, &OrderWatch::finished, this, [this, orderId, watch] {
        const auto it = m_pollers.constFind(orderId);
        if (it != m_pollers.cend() && it->watch.get() == watch) cancelPoller(orderId);
    });
    m_pollers.insert(orderId, poller);
    // A stream other holders already follow has its current order: pass it on as the first.
    if (watch->latest() || watch->failure()) {
        QPointer<PetLibraryPage> self(this);
        // Deferred, because handling the order renders and may cancel the poller, which should not
        // happen in the middle of syncPolling(). By the time it runs the entry may be gone or
        // replaced, so the raw pointer is compared with the entry's watch before it is used.
        QTimer::singleShot(0, this, [self, orderId, watch] {
            if (!self) return;
            const auto it = self->m_pollers.constFind(orderId);
            if (it == self->m_pollers.cend() || it->watch.get() != watch) return;
            // A failure is checked first, so a stream that has both an order and a failure reports
            // the failure.
            if (watch->failure()) self->onPollFailed(orderId, watch);
            else if (watch->latest()) self->onPolledOrder(orderId, *watch->latest());
        });
    }
}

// Safe to call for an id without a poller. The signals are cut before the watch is released, so
// nothing it emits on the way out reaches the page.
void PetLibraryPage::cancelPoller(const QString& orderId) {
    const auto it = m_pollers.find(orderId);
    if (it == m_pollers.end()) return;
    for (const QMetaObject::Connection& connection : std::as_const(it->connections)) disconnect(connection);
    // Dropping the last holder stops the stream's polling.
    const std::shared_ptr<OrderWatch> watch = std::move(it->watch);
    m_pollers.erase(it);
}

void PetLibraryPage::cancelAllPollers() {
    for (const QString& id : m_pollers.keys()) cancelPoller(id);
}

void PetLibraryPage::onPolledOrder(const QString& orderId, const PetOrder& order) {
    m_polledOrders.insert(orderId, order);
    render();
    if (!isTerminal(order.status)) return;
    // Must come before the refresh: a list that still shows the order as unfinished would
    // otherwise start a new poller for it.
    m_finishedOrders.insert(orderId);
    cancelPoller(orderId);
    refreshAfterTerminal(order);
}

// Unlike a terminal order, a failed one is not added to m_finishedOrders, so the next
// syncPolling() that still finds it unfinished polls it again.
void PetLibraryPage::onPollFailed(const QString& orderId, const OrderWatch* watch) {
    const auto it = m_pollers.constFind(orderId);
    if (it == m_pollers.cend() || it->watch.get() != watch) return;
    // The text is taken before the cancel, which may destroy the watch that holds the failure.
    const QString message = pollingErrorText(watch->failure());
    cancelPoller(orderId);
    SnackBar::show(this, message);
}

// Takes the order by value, because a coroutine reads it after the wait, when a reference could be
// dangling.
QCoro::Task<> PetLibraryPage::refreshAfterTerminal(PetOrder order) {
    QPointer<PetLibraryPage> self(this);
    QPointer<PetLibraryController> refreshing = &controller();
    co_await refreshing->refresh();
    if (!self) co_return;
    // Only the three unsuccessful ends show a message; a successful one shows itself through the
    // reloaded list. The order's own failure text is preferred when it is not blank.
    if (order.status == PetOrderStatus::paymentFailed || order.status == PetOrderStatus::generationFailed ||
        order.status == PetOrderStatus::cancelled) {
        const QString message = order.failureMessage.value_or(QString()).trimmed();
        SnackBar::show(this, message.isEmpty() ? QStringLiteral("宠物生成失败，请重新创建") : message);
    }
}

// The pointer leads into the model's rows, so it must not be kept across a render(), which
// replaces them.
const UserPetListItem* PetLibraryPage::itemByKey(const QString& key) const {
    const int row = m_model->rowOf(key);
    return row < 0 ? nullptr : &m_model->row(row).item;
}

// Activates one pet at a time: m_summoningKey is both the lock and what the list shows as busy. It
// is set before the first wait, so a second click returns at once.
QCoro::Task<> PetLibraryPage::summon(QString key) {
    if (m_summoningKey) co_return;
    const UserPetListItem* item = itemByKey(key);
    if (!item || !item->canOpenDetail()) co_return;
    // Copied now, because the render() below replaces the rows that item points into.
    const SelectedPetRef ref = item->ref;
    QPointer<PetLibraryPage> self(this);
    m_summoningKey = key;
    render();
    std::optional<QString> failure;
    try {
        co_await petActivationCoordinatorProvider(m_scope).activate(ref);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        logError(u"PetLibraryPage", u"summon", errorText(e));
        failure = QStringLiteral("召唤宠物失败，请重试");
    } catch (...) {
        failure = QStringLiteral("召唤宠物失败，请重试");
    }
    if (!self) co_return;
    if (failure) SnackBar::show(this, *failure, 4000);
    m_summoningKey.reset();
    render();
}

void PetLibraryPage::openItem(int row) {
    // A row number can be out of date by the time the signal is handled, so it is checked against
    // the present rows.
    if (row < 0 || row >= m_model->rowCount()) return;
    const UserPetListItem& item = m_model->row(row).item;
    if (!item.canOpenDetail()) return;
    openPetDetail(m_scope, item.ref);
}

void PetLibraryPage::createPet() {
    resetAccountRuntime(m_scope);
    // The origin tab is set before the mode switch, so it already holds its value when setup mode
    // starts.
    m_scope.customizationOriginTabProvider().set(HomeTab::my);
    m_scope.appModeProvider().enterSetupMode();
}

void PetLibraryPage::scheduleCoverRefresh() {
    // Merges the calls of one paint: five cards with expired covers lead to a single refresh.
    if (m_coverRefreshScheduled) return;
    m_coverRefreshScheduled = true;
    QPointer<PetLibraryPage> self(this);
    // After the frame: a reload must not start while the list is painting.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the refresh, so that a repaint it causes can schedule the next one.
        self->m_coverRefreshScheduled = false;
        self->controller().refreshForCoverOnce();
    });
}

void PetLibraryPage::onApplicationStateChanged(Qt::ApplicationState state) {
    // A shown window keeps its cards' progress live even while another window has the focus.
    if (!isAppAway(state)) {
        // Set first, because syncPolling() returns at once while the flag is false.
        m_appActive = true;
        syncPolling();
        return;
    }
    // With the flag down, controller changes that arrive while the app is away cannot start
    // pollers again. The finished ids and last polled orders are kept for the return.
    m_appActive = false;
    cancelAllPollers();
}

} // namespace tamora
