/*
 * Drives two wizard pages: one follows an order through payment and generation, the other presents
 * the finished pet and saves it. On the first, sync() decides whether an order watch runs and ends
 * in render(), which redraws from the scope's providers and the page's own flags. A completed
 * order passes from onOrder() to runMaterialize(), which fills the draft pet, stats and leveling
 * and moves the wizard from step 2 to 3. The second page reads that draft, previews it and, on
 * release, saves it and enters pet mode. Both coroutines watch their page through a QPointer, as
 * it may be destroyed while they wait.
 */
#include "features/onboarding/widgets/generation_pages.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_presence.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/leveling/leveling_notifier.h"
#include "core/network/api_exception.h"
#include "core/network/reply_body.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/current_action_notifier.h"
#include "core/state/draft_pet_notifier.h"
#include "core/state/wizard_step_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/theme/app_theme.h"
#include "data/assets/asset_catalog.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/gradient_card.h"
#include "features/common_widgets/widgets/primary_button.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/onboarding/generation_progress.h"
#include "features/orders/pet_order_service.h"
#include "core/config/deployment_settings.h"
#include "features/pet/pet_asset_readiness.h"
#include "features/pet/pet_creation_service.h"
#include "platform/platform_services.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <memory>

namespace tamora {

namespace {
constexpr qint64 kMaxQrCodeBytes = 1LL << 20;

// The page shows the pet's name, the order's id and the server's failure messages: as sent.
QLabel* centred(const QString& text, QWidget* parent, int pointSize = 0, bool bold = false) {
    auto* l = new PlainLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont f = l->font();
    // A size of 0 keeps the label's own.
    if (pointSize) f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// An order waiting for payment is not a failure, although generationViewOf() shows no running
// stage for it either.
bool isFailed(PetOrderStatus s) {
    return s == PetOrderStatus::paymentFailed || s == PetOrderStatus::generationFailed || s == PetOrderStatus::cancelled;
}

// A stage row fades by its text colour alone: an opacity effect inside the wizard's own page fade
// would nest two effects, which widgets cannot paint.
constexpr const char* kRowOpacity = "stageOpacity";

void setRowOpacity(QLabel* row, qreal opacity) {
    // Kept as a property so that stageRowOpacity() can report the value asked for, which the
    // palette colour alone would not tell.
    row->setProperty(kRowOpacity, opacity);
    if (opacity >= 1.0) {
        row->setPalette(QPalette()); // follow the theme again
        return;
    }
    // Taken from the parent because the row's own palette may still hold the previous faded
    // colour; multiplying that again would fade the text twice.
    QColor text = row->parentWidget()->palette().color(QPalette::WindowText);
    text.setAlphaF(static_cast<float>(text.alphaF() * opacity));
    QPalette faded;
    faded.setColor(QPalette::WindowText, text);
    row->setPalette(faded);
}

// The one factory shared by setPreviewFactory() and render(). As a function-local static it is
// constructed on first use, whatever the order in which other statics are initialised.
GenerationDonePage::PreviewFactory& previewFactory() {
    static GenerationDonePage::PreviewFactory factory;
    return factory;
}
} // namespace

// ---- generating page ----

// The 120-pixel circle with the page's large icon, swept by a light band while it is shown.
class ShimmerBadge final : public QWidget {
public:
    // The sweep is a child of the badge and loops from 0 to 1 until stopped (loop count -1); each
    // tick stores the phase and asks for a repaint.
    explicit ShimmerBadge(QWidget* parent) : QWidget(parent), m_sweep(new QVariantAnimation(this)) {
        setFixedSize(120, 120);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(GeneratingPage::kShimmerPeriodMs);
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_phase = value.toReal();
            update();
        });
    }

    void setIcon(const QString& name) {
        // render() passes the icon name on each redraw without a payment code, so an unchanged
        // name must not cost a new pixmap.
        if (name == m_name) return;
        m_name = name;
        m_icon = AppIcons::pixmap(name, AppTheme::current().colors.primary, 64);
        update();
    }
    QString iconName() const { return m_name; }
    bool isSweeping() const { return m_sweep->state() == QAbstractAnimation::Running; }

protected:
    // The sweep runs only while the badge is on screen.
    void showEvent(QShowEvent*) override { m_sweep->start(); }
    // Without this the endless loop would go on asking for repaints of a hidden badge, for example
    // while the payment code takes its place.
    void hideEvent(QHideEvent*) override { m_sweep->stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = AppTheme::current().colors.primary;
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.fillPath(circle, withAlpha(primary, 0.12));
        // Centres the 64-pixel icon in the 120-pixel badge: (120 - 64) / 2 = 28.
        p.drawPixmap(QRectF(28, 28, 64, 64), m_icon, QRectF(m_icon.rect()));
        // A soft diagonal band travelling from the left edge to the right one.
        const qreal travel = width() * 2.0;
        // x runs from -120 at phase 0 through 0 at phase 0.5 to 120 at phase 1. The brightest line
        // of the band thereby moves from the top left corner through the centre to the bottom
        // right corner.
        const qreal x = -width() + m_phase * travel;
        QLinearGradient band(QPointF(x, 0), QPointF(x + width(), height()));
        band.setColorAt(0.0, QColor(255, 255, 255, 0));
        band.setColorAt(0.5, QColor(255, 255, 255, 90));
        band.setColorAt(1.0, QColor(255, 255, 255, 0));
        // Filling the circle's path rather than the rectangle keeps the band inside the badge.
        p.fillPath(circle, band);
    }

private:
    QVariantAnimation* m_sweep;
    qreal m_phase = 0.0;
    QString m_name;
    QPixmap m_icon;
};

GeneratingPage::GeneratingPage(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("generating_page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the view for a missing order and page 1 the main view. render() picks them by
    // number, so the two addWidget() calls on this stack must keep their order.
    m_modes = new QStackedWidget(this);
    outer->addWidget(m_modes);

    auto* missing = new QWidget(m_modes);
    auto* missingCol = new QVBoxLayout(missing);
    missingCol->addStretch();
    missingCol->addWidget(centred(QStringLiteral("暂时找不到爱宠的生成记录"), missing));
    auto* reselect = new QPushButton(QStringLiteral("重新选择版本"), missing);
    reselect->setObjectName(QStringLiteral("generation_reselect_button"));
    reselect->setFlat(true);
    connect(reselect, &QPushButton::clicked, this, &GeneratingPage::backToVersions);
    missingCol->addWidget(reselect, 0, Qt::AlignHCenter);
    missingCol->addStretch();
    m_modes->addWidget(missing);

    auto* main = new QWidget(m_modes);
    auto* col = new QVBoxLayout(main);
    col->setContentsMargins(20, 12, 20, 20);
    auto* top = new QHBoxLayout();
    auto* leave = new QToolButton(main);
    leave->setObjectName(QStringLiteral("leave_generation_button"));
    leave->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::current().colors.onSurface));
    leave->setToolTip(QStringLiteral("返回其他页面"));
    leave->setAccessibleName(QStringLiteral("返回其他页面"));
    // The origin tab is read at the click, not when the page is built, so a later change of it is
    // respected.
    connect(leave, &QToolButton::clicked, this, [this] { openHome(m_scope, m_scope.customizationOriginTabProvider().state()); });
    top->addWidget(leave);
    auto* leaveText = new QLabel(QStringLiteral("可以先去逛逛，生成会在云端继续"), main);
    top->addWidget(leaveText, 1);
    col->addLayout(top);
    col->addStretch();

    // Shares its place with the badge below: render() shows the card for a pending payment that
    // has a session, and the badge otherwise.
    m_qrCard = new QWidget(main);
    m_qrCard->setObjectName(QStringLiteral("payment_qr_card"));
    auto* qrCol = new QVBoxLayout(m_qrCard);
    m_qrImage = new QLabel(m_qrCard);
    m_qrImage->setObjectName(QStringLiteral("payment_qr_image"));
    m_qrImage->setFixedSize(144, 144);
    m_qrImage->setAlignment(Qt::AlignCenter);
    m_qrImage->setStyleSheet(QStringLiteral("background:white;border:1px solid #ddd;border-radius:12px;"));
    qrCol->addWidget(m_qrImage, 0, Qt::AlignHCenter);
    m_qrCaption = centred(QString(), m_qrCard);
    m_qrCaption->setObjectName(QStringLiteral("payment_qr_caption"));
    qrCol->addWidget(m_qrCaption);
    // Paying on this computer: the code's payment page in the browser.
    m_payLink = new QPushButton(QStringLiteral("在浏览器中打开支付页面"), m_qrCard);
    m_payLink->setObjectName(QStringLiteral("payment_pay_link"));
    m_payLink->setProperty("kind", QStringLiteral("text"));
    m_payLink->setIcon(AppIcons::icon(QStringLiteral("open_in_new"), AppTheme::current().colors.primary, 18));
    m_payLink->setCursor(Qt::PointingHandCursor);
    m_payLink->setAccessibleName(m_payLink->text());
    m_payLink->hide();
    connect(m_payLink, &QPushButton::clicked, this, &GeneratingPage::openPayLink);
    qrCol->addWidget(m_payLink, 0, Qt::AlignHCenter);
    col->addWidget(m_qrCard, 0, Qt::AlignHCenter);
    m_centreIcon = new ShimmerBadge(main);
    m_centreIcon->setObjectName(QStringLiteral("generation_centre_icon"));
    col->addWidget(m_centreIcon, 0, Qt::AlignHCenter);

    m_title = centred(QString(), main, 16, true);
    m_title->setObjectName(QStringLiteral("generation_title"));
    col->addWidget(m_title);
    m_orderId = centred(QString(), main);
    m_orderId->setObjectName(QStringLiteral("generation_order_id"));
    col->addWidget(m_orderId);
    // One row for each stage in the list's own order, so a row's index is also its stage index in
    // render(), revealStages() and stageRowOpacity().
    for (int i = 0; i < generationStages().size(); ++i) {
        auto* row = new QLabel(main);
        row->setObjectName(QStringLiteral("generation_stage_%1").arg(i));
        m_stageRows << row;
        col->addWidget(row);
    }
    auto* barRow = new QHBoxLayout();
    barRow->addWidget(new QLabel(QStringLiteral("爱宠生成进度"), main));
    barRow->addStretch();
    m_percent = new QLabel(main);
    m_percent->setObjectName(QStringLiteral("generation_percent"));
    barRow->addWidget(m_percent);
    col->addLayout(barRow);
    m_bar = new QProgressBar(main);
    m_bar->setObjectName(QStringLiteral("generation_progress_bar"));
    // Thousandths let the bar grow in finer steps than whole percent: a progress of 0.512 becomes
    // 512.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    col->addWidget(m_bar);
    auto* hint = centred(QStringLiteral("预计还要半小时生成，可以先去逛逛！"), main);
    hint->setObjectName(QStringLiteral("generation_eta_hint"));
    col->addWidget(hint);

    m_errorPanel = new QWidget(main);
    m_errorPanel->setObjectName(QStringLiteral("generation_error_panel"));
    auto* errCol = new QVBoxLayout(m_errorPanel);
    m_errorText = centred(QString(), m_errorPanel);
    m_errorText->setObjectName(QStringLiteral("generation_error_text"));
    m_errorText->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::current().colors.error.name()));
    errCol->addWidget(m_errorText);
    m_errorButton = new QPushButton(m_errorPanel);
    m_errorButton->setObjectName(QStringLiteral("generation_error_button"));
    m_errorButton->setFlat(true);
    connect(m_errorButton, &QPushButton::clicked, this, [this] {
        if (m_errorAction) m_errorAction();
    });
    errCol->addWidget(m_errorButton, 0, Qt::AlignHCenter);
    col->addWidget(m_errorPanel);
    col->addStretch();
    m_modes->addWidget(main);

    // A new step or order may start or stop the watch and therefore goes to sync(); a new payment
    // session only changes what is drawn and goes straight to render().
    connect(&m_scope.wizardStepProvider(), &Notifier::changed, this, &GeneratingPage::sync);
    connect(&m_scope.activePetOrderProvider(), &Notifier::changed, this, &GeneratingPage::sync);
    connect(&m_scope.activePaymentSessionProvider(), &Notifier::changed, this, &GeneratingPage::render);
    // A visible but unfocused window keeps polling: only an app that is away stops it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        setPaused(isAppAway(state));
    });
    // The providers may already hold a step and an order; without this first call the page would
    // stay unfilled until one of them changed.
    sync();
}

GeneratingPage::~GeneratingPage() = default;

void GeneratingPage::setPaused(bool paused) {
    // Different application states can give the same answer, and those need no new sync().
    if (paused == m_paused) return;
    m_paused = paused;
    sync();
}

std::optional<PetOrder> GeneratingPage::displayedOrder() const {
    // The watch's order comes first. Before its first result, and after sync() has dropped the
    // watch, the provider's order is shown instead.
    if (m_watch && m_watch->latest()) return m_watch->latest();
    return m_scope.activePetOrderProvider().state();
}

void GeneratingPage::sync() {
    const auto& active = m_scope.activePetOrderProvider().state();
    // All four conditions must hold. Once m_streamFailed is set, the watch stays off until the
    // retry button or backToVersions() clears it, so a failing watch is not restarted by the next
    // provider change.
    const bool shouldWatch = m_scope.wizardStepProvider().state() == 2 && !m_paused && active && !m_streamFailed;
    if (!shouldWatch) {
        m_watch.reset(); // the last holder stops the polling
    } else if (!m_watch || m_watch->orderId() != active->orderId) {
        // Reached for the first watch or for another order id. With the same id the existing watch
        // is kept, which matters because onOrder() sets the order provider and can lead back here
        // on each update.
        m_watch = petOrderService().watchOrder(active->orderId);
        QPointer<GeneratingPage> self(this);
        connect(m_watch.get(), &OrderWatch::orderUpdated, this, [self](const PetOrder& order) {
            if (self) self->onOrder(order);
        });
        connect(m_watch.get(), &OrderWatch::failed, this, [self] {
            if (!self) return;
            // Set before sync(), which then finds that nothing should be watched, drops the watch
            // and draws the retry panel.
            self->m_streamFailed = true;
            self->sync();
        });
        // The watch may already hold an order that was signalled before the connections above were
        // made, so that order is delivered by hand. It goes through the event loop because a
        // direct onOrder() would set the provider and enter sync() again while this call is
        // unfinished.
        if (m_watch->latest()) {
            const PetOrder latest = *m_watch->latest();
            QTimer::singleShot(0, this, [self, latest] {
                if (self) self->onOrder(latest);
            });
        }
    }
    render();
}

void GeneratingPage::onOrder(const PetOrder& order) {
    // Stored first, so that what reads the provider, including displayedOrder() once the watch is
    // gone, sees this state.
    m_scope.activePetOrderProvider().set(order);
    // The first attempt uses the order as it arrived, without fetching it again. Further completed
    // updates during a run are turned away by materialize().
    if (order.status == PetOrderStatus::completed) materialize(false);
    render();
}

void GeneratingPage::backToVersions() {
    // Clearing the order already makes sync() drop the watch. The session and the failure flag go
    // too, so that neither carries over to the next order, and the step changes last.
    m_scope.activePetOrderProvider().set(std::nullopt);
    m_scope.activePaymentSessionProvider().set(std::nullopt);
    m_streamFailed = false;
    m_scope.wizardStepProvider().set(1);
}

namespace {
// Only addresses the app may talk to are handed to the browser (https, or plain http to this
// computer): never a file or another program's scheme from the server.
QString usablePayLink(const std::optional<PaymentSession>& session) {
    // An empty result means there is no link to offer: render() hides the button and openPayLink()
    // returns at once.
    if (!session || !DeploymentSettings::isAcceptableBaseUrl(session->payUrl)) return {};
    return session->payUrl;
}
} // namespace

void GeneratingPage::openPayLink() {
    // Evaluated again at the click, because the session may have changed since the button was
    // shown.
    const QString link = usablePayLink(m_scope.activePaymentSessionProvider().state());
    if (link.isEmpty()) return;
    if (openInBrowser(QUrl(link))) return;
    QGuiApplication::clipboard()->setText(link);
    SnackBar::show(window(), QStringLiteral("没能打开浏览器，支付链接已复制，可粘贴到浏览器中打开"), 4000);
}

void GeneratingPage::revealStages() {
    // Ends a reveal still under way, so that two groups never fade the same rows at once. The
    // stopped group deletes itself, as it was started with DeleteWhenStopped.
    if (m_reveal) m_reveal->stop();
    auto* group = new QParallelAnimationGroup(this);
    for (int i = 0; i < m_stageRows.size(); ++i) {
        QLabel* label = m_stageRows[i];
        // Made transparent at once; otherwise a row would stand fully drawn during its pause and
        // then vanish as its fade began.
        setRowOpacity(label, 0.0);
        // Each row has its own pause followed by a fade, and the rows' sequences start together in
        // the parallel group: row 0 fades at once, row 2 after 2 * kStageStaggerMs.
        auto* row = new QSequentialAnimationGroup(group);
        row->addPause(i * kStageStaggerMs);
        auto* fade = new QVariantAnimation(row);
        fade->setDuration(kStageFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // The label is the connection's context, so the lambda is not called once the label is
        // gone.
        connect(fade, &QVariantAnimation::valueChanged, label, [label](const QVariant& v) { setRowOpacity(label, v.toReal()); });
        row->addAnimation(fade);
        group->addAnimation(row);
    }
    m_reveal = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

QAbstractAnimation* GeneratingPage::stageReveal() const {
    return m_reveal && m_reveal->state() == QAbstractAnimation::Running ? m_reveal.data() : nullptr;
}

qreal GeneratingPage::stageRowOpacity(int index) const {
    // value() gives null for an index out of range; that case, like a row that has never faded,
    // counts as fully opaque.
    QLabel* row = m_stageRows.value(index);
    const QVariant fade = row ? row->property(kRowOpacity) : QVariant();
    return fade.isValid() ? fade.toReal() : 1.0;
}

QString GeneratingPage::centreIconName() const {
    return m_centreIcon->iconName();
}

bool GeneratingPage::isShimmering() const {
    return m_centreIcon->isSweeping();
}

// The common entry for the first attempt and for the retry button. It does nothing during a run or
// without a completed order, a condition on which runMaterialize() relies.
void GeneratingPage::materialize(bool fresh) {
    const auto order = displayedOrder();
    if (m_materializing || !order || order->status != PetOrderStatus::completed) return;
    // The returned task is not awaited: a QCoro task starts at once and keeps running after its
    // object is dropped.
    runMaterialize(fresh);
}

QCoro::Task<> GeneratingPage::runMaterialize(bool fresh) {
    // Tested after each co_await before the page is touched again. The scope is held as a local
    // reference so that later steps need not reach it through the page.
    QPointer<GeneratingPage> self(this);
    AppScope& scope = m_scope;
    // Set before the first co_await, so materialize() refuses a second run from then on. If the
    // page survives, the end of this function clears it after success and failure alike.
    m_materializing = true;
    m_materializeError.reset();
    render();
    PetOrderService& orders = petOrderService();
    std::exception_ptr failure;
    try {
        // materialize() has just checked that there is an order and nothing has been awaited
        // since, so the optional holds a value.
        PetOrder order = *displayedOrder();
        // The retry button passes fresh = true: the order is fetched anew before the first
        // attempt, so that its download addresses are new as well.
        if (fresh) {
            order = co_await orders.getOrder(order.orderId);
            if (!self) co_return;
            scope.activePetOrderProvider().set(order);
        }
        std::optional<PetCreationSnapshot> snapshot;
        // The handler only notes what to do, and the work follows after it, because co_await is
        // not allowed inside a catch block. Exceptions other than ApiException go straight to the
        // outer handler.
        bool retryFresh = false;
        std::exception_ptr firstFailure;
        try {
            snapshot = co_await orders.creationService().materializeCompletedOrder(
                order, scope.draftPetProvider().state(), scope.statsProvider().state(), scope.levelingProvider().state());
        } catch (const ApiException& e) {
            // Expired addresses on the first try: once more, silently, with fresh ones.
            retryFresh = e.hasCode("SIGNED_URL_FAILED") && !fresh;
            // With fresh already true even SIGNED_URL_FAILED lands here, so a run makes at most
            // two attempts.
            if (!retryFresh) firstFailure = std::current_exception();
        }
        if (!self) co_return;
        if (firstFailure) std::rethrow_exception(firstFailure);
        if (retryFresh) {
            order = co_await orders.getOrder(order.orderId);
            if (!self) co_return;
            scope.activePetOrderProvider().set(order);
            snapshot = co_await orders.creationService().materializeCompletedOrder(
                order, scope.draftPetProvider().state(), scope.statsProvider().state(), scope.levelingProvider().state());
            if (!self) co_return;
        }
        // Draft, stats and leveling are filled before the step changes, because the done page
        // renders on that change and reads the draft.
        scope.draftPetProvider().set(snapshot->pet);
        scope.statsProvider().replace(snapshot->stats);
        scope.levelingProvider().replace(snapshot->leveling, order.version);
        // Someone who has left this step in the meantime is not pulled forward to the done page.
        if (scope.wizardStepProvider().state() == 2) scope.wizardStepProvider().set(3);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        try {
            // Thrown once more only to sort it by type for the log; the page shows the same
            // message in either case.
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            debugLog(QStringLiteral("[GeneratingPage] asset error code=") + jsonToText(e.code()));
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[GeneratingPage] asset error: ") + errorText(e));
        }
        m_materializeError = QStringLiteral("接爱宠回桌面时遇到问题，请重试");
    }
    // Cleared before render(), so that title, progress and stages follow the order's own status
    // again instead of the download view.
    m_materializing = false;
    render();
}

// Redraws the page from the current state without being told what changed. As it runs on many
// occasions, the costly parts (payment code, bar animation, stage reveal) each compare with what
// was last shown before they start anew.
void GeneratingPage::render() {
    const auto order = displayedOrder();
    // Off its step the page shows nothing (and so nothing on it moves).
    const bool onStep = m_scope.wizardStepProvider().state() == 2;
    m_modes->setVisible(onStep);
    m_modes->setCurrentIndex(order ? 1 : 0);
    const bool shown = onStep && order;
    // True only on the change from not shown to shown, so later updates do not restart the reveal.
    // m_shown is updated before the return below, so an order that goes and comes back is revealed
    // again.
    const bool appeared = shown && !m_shown;
    m_shown = shown;
    if (!order) return;
    const auto& colors = AppTheme::current().colors;
    const GenerationView view = generationViewOf(*order, m_materializing);
    const auto& session = m_scope.activePaymentSessionProvider().state();
    // Includes has_value(), so the code below may dereference the session wherever showQr is true.
    const bool showQr = order->status == PetOrderStatus::pendingPayment && session.has_value();
    m_qrCard->setVisible(showQr);
    m_centreIcon->setVisible(!showQr);
    // The label remembers the source it last dealt with; without this test each order update would
    // decode or download the same picture again.
    if (showQr && m_qrImage->property("qrSource").toString() != session->qrCode) {
        m_qrImage->setProperty("qrSource", session->qrCode);
        QPixmap code;
        if (session->isNetworkQrCode()) {
            // Network codes are fetched only from addresses the app may talk to.
            m_qrImage->setPixmap(AppIcons::pixmap(QStringLiteral("error"), colors.error, 64));
            if (DeploymentSettings::isAcceptableBaseUrl(session->qrCode)) {
                // One manager for each download. The reply is its child, so deleting the manager
                // in the finished handler removes both; if the label goes first, it takes them
                // along.
                auto* network = new QNetworkAccessManager(m_qrImage);
                QNetworkReply* reply = network->get(QNetworkRequest(QUrl(session->qrCode)));
                // A payment code is a small picture: anything longer is given up as it arrives.
                auto body = std::make_shared<ReplyBodyBuffer>(*reply, kMaxQrCodeBytes);
                QPointer<QLabel> target(m_qrImage);
                // The captured pointer keeps the buffer alive until the answer is complete.
                connect(reply, &QNetworkReply::finished, network, [reply, body, target, network] {
                    QPixmap pm;
                    if (target && reply->error() == QNetworkReply::NoError && !body->exceeded() &&
                        pm.loadFromData(body->take())) {
                        target->setPixmap(pm.scaled(136, 136, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                    }
                    network->deleteLater();
                });
            }
        } else {
            // In a data address the base64 text follows the last comma:
            // "data:image/png;base64,AAAA" gives "AAAA". Text without a comma is taken whole.
            const QString text = session->qrCode.contains(u',') ? session->qrCode.section(u',', -1) : session->qrCode;
            if (code.loadFromData(QByteArray::fromBase64(text.toLatin1()))) {
                m_qrImage->setPixmap(code.scaled(136, 136, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            } else {
                m_qrImage->setPixmap(AppIcons::pixmap(QStringLiteral("error"), colors.error, 64));
            }
        }
    }
    m_payLink->setVisible(showQr && !usablePayLink(session).isEmpty());
    if (showQr) {
        QString caption = QStringLiteral("请使用") + (session->provider == u"alipay" ? QStringLiteral("支付宝") : QStringLiteral("微信")) +
                          QStringLiteral("扫码支付");
        // The fee is divided by 100 for display: 1990 is shown as ¥19.90. Below 1 the amount is
        // left out.
        if (session->totalFee >= 1) caption += QStringLiteral(" ¥") + QString::number(session->totalFee / 100.0, 'f', 2);
        m_qrCaption->setText(caption);
    } else {
        m_centreIcon->setIcon(view.icon);
    }
    m_title->setText(m_paused ? QStringLiteral("排队中") : view.title);
    m_orderId->setText(QStringLiteral("爱宠档案 · ID ") + order->orderId);
    const bool failed = isFailed(order->status);
    for (int i = 0; i < m_stageRows.size(); ++i) {
        // A completed index of 1 marks rows 0 and 1 as done; -1 marks none.
        const bool done = i <= view.completedStageIndex;
        const bool active = i == view.activeStageIndex;
        m_stageRows[i]->setText((done ? QStringLiteral("✔ ") : active ? QStringLiteral("⏳ ") : QStringLiteral("○ ")) +
                                generationStages()[i]);
        m_stageRows[i]->setProperty("stageState", done ? QStringLiteral("done") : active ? QStringLiteral("active") : QStringLiteral("waiting"));
        QFont f = m_stageRows[i]->font();
        f.setBold(done || active);
        m_stageRows[i]->setFont(f);
    }
    // Comes after the rows have their texts and fonts, since the reveal makes them transparent and
    // then fades them in.
    if (appeared) revealStages();
    const int target = static_cast<int>(qRound(view.progress * 1000));
    // Compares with the last goal, as the bar's own value lags behind while it grows. An unset
    // property also reads as 0, so isValid() is needed to let a first target of 0 through.
    if (target != m_bar->property("target").toInt() || !m_bar->property("target").isValid()) {
        m_bar->setProperty("target", target);
        auto* grow = new QPropertyAnimation(m_bar, "value", m_bar);
        grow->setDuration(500);
        // No start value is set, so the bar grows from the value it has at that moment instead of
        // jumping back to 0.
        grow->setEndValue(target);
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_percent->setText(QString::number(qRound(view.progress * 100)) + u'%');

    m_errorAction = nullptr;
    QString error;
    QString button;
    // One message at a time, by precedence: a failed watch, then a failed materialization, then
    // the order's own failure. With none of them the text stays empty and the panel is hidden.
    if (m_streamFailed) {
        error = QStringLiteral("暂时没能获取爱宠的生成进度，请重试");
        button = QStringLiteral("重试");
        m_errorAction = [this] {
            m_streamFailed = false;
            sync();
        };
    } else if (m_materializeError) {
        error = *m_materializeError;
        button = QStringLiteral("重试");
        m_errorAction = [this] { materialize(true); };
    } else if (failed) {
        error = failureMessageOf(*order);
        button = failureActionOf(*order);
        if (isServiceConfigurationFailure(*order)) {
            m_errorAction = [this] { openHome(m_scope, m_scope.customizationOriginTabProvider().state()); };
        } else {
            m_errorAction = [this] { backToVersions(); };
        }
    }
    m_errorPanel->setVisible(!error.isEmpty());
    m_errorText->setText(error);
    m_errorButton->setText(button);
    m_errorButton->setAccessibleName(button);
}

// ---- done page ----

void GenerationDonePage::setPreviewFactory(PreviewFactory factory) {
    previewFactory() = std::move(factory);
}

GenerationDonePage::GenerationDonePage(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("generation_done_page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 40, 20, 20);
    col->addWidget(centred(QStringLiteral("生成完成！"), this, 20, true));
    col->addWidget(centred(QStringLiteral("你的专属宠物已就绪，快来认识它吧 ✨"), this));
    auto* body = new QWidget();
    auto* cardCol = new QVBoxLayout(body);
    m_version = centred(QString(), body);
    m_name = centred(QString(), body, 16, true);
    m_name->setObjectName(QStringLiteral("generation_done_name"));
    m_previewHost = new QWidget(body);
    m_previewHost->setObjectName(QStringLiteral("generation_done_preview"));
    m_previewHost->setFixedSize(200, 200);
    // Constructing the layout with the host as parent installs it there, which is how render()
    // finds it again through m_previewHost->layout().
    new QVBoxLayout(m_previewHost);
    m_previewHost->layout()->setContentsMargins(0, 0, 0, 0);
    cardCol->addWidget(m_version);
    cardCol->addWidget(m_name);
    cardCol->addWidget(m_previewHost, 0, Qt::AlignHCenter);
    cardCol->addWidget(centred(QStringLiteral("宠物动效预览"), body));
    auto* card = new GradientCard(body, this);
    card->setHighlighted(true);
    col->addWidget(card);
    m_release = new PrimaryButton(QStringLiteral("放出桌面"), QStringLiteral("open_in_full"), this);
    m_release->setObjectName(QStringLiteral("release_to_desktop_button"));
    col->addWidget(m_release);
    auto* feedback = new QPushButton(QStringLiteral("宠物动作有明显缺陷？点击反馈"), this);
    feedback->setObjectName(QStringLiteral("generation_feedback_link"));
    feedback->setFlat(true);
    connect(feedback, &QPushButton::clicked, this,
            [this] { SnackBar::show(window(), QStringLiteral("反馈功能即将上线，感谢您的支持！"), 2000); });
    col->addWidget(feedback, 0, Qt::AlignHCenter);
    col->addStretch();
    // Both signals are needed: the preview depends on the pet and on the step, as it exists only
    // on step 3.
    connect(&m_scope.draftPetProvider(), &Notifier::changed, this, &GenerationDonePage::render);
    connect(&m_scope.wizardStepProvider(), &Notifier::changed, this, &GenerationDonePage::render);
    render();
}

void GenerationDonePage::render() {
    const Pet& pet = m_scope.draftPetProvider().state();
    m_version->setText(petVersionLabel(pet.version));
    m_name->setText(pet.name);
    m_name->setVisible(!pet.name.isEmpty());
    m_release->setText(m_busy ? QStringLiteral("正在保存...") : QStringLiteral("放出桌面"));
    m_release->setAccessibleName(m_release->text());
    if (m_busy) {
        // Taking the action away while saving complements the m_busy test in release().
        m_release->setAction(nullptr);
    } else {
        m_release->setAction([this] { release(); });
    }
    // The preview exists only while the done step is shown, and is rebuilt when the clip changes.
    const QString path = m_scope.wizardStepProvider().state() == 3 ? AssetCatalog::resolveForPet(pet) : QString();
    // render() also runs when only m_busy or the pet's name changes; without this return each such
    // call would tear down and rebuild the preview.
    if (path == m_previewPath) return;
    m_previewPath = path;
    QLayout* layout = m_previewHost->layout();
    // takeAt() only detaches an item from the layout, so the widget and the item each have to be
    // deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Off the done step the path is empty, and the page is left without a preview once the old one
    // has been removed.
    if (path.isEmpty()) return;
    QWidget* preview = nullptr;
    const QString lower = path.toLower();
    // A clip is played only if a factory has been installed. Otherwise it is treated as a still,
    // and whatever QPixmap cannot load is replaced by the pets icon.
    if ((lower.endsWith(u".mp4") || lower.endsWith(u".mov")) && previewFactory()) {
        preview = previewFactory()(path, 200, m_previewHost);
    } else {
        auto* still = new QLabel(m_previewHost);
        // A path that is not a file on disk is looked up among the Qt resources: "a/b.png" becomes
        // ":/a/b.png".
        QPixmap pm(QFileInfo::exists(path) ? path : QStringLiteral(":/") + path);
        still->setPixmap(pm.isNull() ? AppIcons::pixmap(QStringLiteral("pets"), AppTheme::current().colors.outline, 96)
                                     : pm.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        still->setAlignment(Qt::AlignCenter);
        preview = still;
    }
    layout->addWidget(preview);
}

void GenerationDonePage::release() {
    if (m_busy) return;
    runRelease();
}

QCoro::Task<> GenerationDonePage::runRelease() {
    QPointer<GenerationDonePage> self(this);
    AppScope& scope = m_scope;
    // Set before the first co_await, so that a second click during the save returns in release().
    m_busy = true;
    render();
    // Copies taken before the first co_await: pet, stats and leveling are saved as they stood
    // together at the click, even if the providers change during the save.
    const Pet pet = scope.draftPetProvider().state();
    const PetStats stats = scope.statsProvider().state();
    const LevelingState leveling = scope.levelingProvider().state();
    // Refused before anything is written. This early exit has to clear m_busy itself, or the
    // button would stay without an action.
    if (!PetAssetReadiness::isReady(pet)) {
        SnackBar::show(window(), QStringLiteral("宠物资源尚未下载完成，暂时无法放出桌面，请检查网络后重试"), 3000);
        m_busy = false;
        render();
        co_return;
    }
    std::optional<QString> error;
    try {
        AppStateRepository& repo = scope.appStateRepositoryProvider();
        const auto order = scope.activePetOrderProvider().state();
        // Without an order there is no reference to build, so the three parts are saved one after
        // the other. With one, a single call takes them together with the reference to the
        // generated pet.
        if (!order) {
            co_await repo.savePet(pet);
            co_await repo.saveStats(stats);
            co_await repo.saveLeveling(leveling);
        } else {
            SelectedPetRef ref;
            ref.sourceType = PetSourceType::generated;
            ref.petId = pet.id;
            ref.orderId = order->orderId;
            co_await repo.saveSnapshot(leveling, pet, ref, stats);
        }
        // Reached only when the saves did not throw. If the page has gone meanwhile, the data is
        // saved but the app does not switch to pet mode.
        if (self) {
            scope.currentActionProvider().resetForPetChange();
            scope.appModeProvider().enterPetMode();
        }
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (!self) co_return;
    if (error) SnackBar::show(window(), QStringLiteral("保存宠物失败：") + *error, 3000);
    m_busy = false;
    render();
}

} // namespace tamora
