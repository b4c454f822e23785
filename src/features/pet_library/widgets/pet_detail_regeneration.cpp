/*
 * Adds the redoing of single actions to a pet's detail page: an app bar button with a
 * confirmation, a badge on running actions, an error bar for stopped polling, and the follow-up
 * once a take has ended. Each loaded detail decides whether a controller for its order is attached
 * or the current one detached. The controller's changes arrive in onState(), which compares them
 * with the last snapshot, while render() redraws from the controller's state and the page's
 * selection. Ended tasks pass through a queue; a successful one reloads the page and, for the
 * active desktop pet, installs the new clip.
 */
#include "features/pet_library/widgets/pet_detail_regeneration.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "core/theme/app_theme.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/common_widgets/widgets/progress_spinner.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/pet/pet_activation.h"
#include "features/pet_library/widgets/pet_detail_page.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamora {

// The app bar's "重做" button: rotating arrows, or a small spinner while a take is on its way.
class RegenerateActionButton final : public QToolButton {
public:
    explicit RegenerateActionButton(QWidget* parent = nullptr) : QToolButton(parent) {
        setObjectName(QStringLiteral("pet_detail_regenerate_action"));
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIconSize(QSize(18, 18));
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        m_spinner = new ProgressSpinner(16, this);
        m_spinner->hide();
        const ColorScheme& c = AppTheme::current().colors;
        m_arrows = AppIcons::icon(QStringLiteral("autorenew"), c.primary, 18);
        // A transparent icon of the same size as the arrows. Shown while busy, it keeps the text
        // in place and leaves room for the spinner, which is a child widget drawn over it.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        m_blank = QIcon(blank);
        setIcon(m_arrows);
    }

    void applyLook(const PetDetailRegeneration::ButtonLook& look) {
        setText(look.text);
        setToolTip(look.tooltip);
        setAccessibleName(look.accessibleName);
        setEnabled(look.enabled);
        setIcon(look.busy ? m_blank : m_arrows);
        m_spinner->setVisible(look.busy);
        placeSpinner();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QToolButton::resizeEvent(event);
        placeSpinner();
    }

private:
    // Only the height matters, as the left offset is fixed: in a button 32 high, a spinner 16 high
    // goes to y = 8. It has to run again after each resize, because no layout manages the spinner.
    void placeSpinner() { m_spinner->move(6, (height() - m_spinner->height()) / 2); }

    ProgressSpinner* m_spinner;
    QIcon m_arrows;
    QIcon m_blank;
};

// Under the pet's texts while polling for the takes has stopped on an error: what went wrong and
// "重试", which asks for the progress again.
class RegenerationPollErrorBar final : public QFrame {
public:
    explicit RegenerationPollErrorBar(QWidget* parent = nullptr) : QFrame(parent) {
        setObjectName(QStringLiteral("pet_detail_regeneration_error"));
        const ColorScheme& c = AppTheme::current().colors;
        // The selectors name this frame by its object name, so the two must change together. The
        // label rule reaches the icon and the text but not the retry button.
        setStyleSheet(QStringLiteral("#pet_detail_regeneration_error { background: %1; border-radius: 14px; }"
                                     "#pet_detail_regeneration_error QLabel { color: %2; background: transparent; }")
                          .arg(c.errorContainer.name(), c.onErrorContainer.name()));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 10, 10);
        layout->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setPixmap(AppIcons::pixmap(QStringLiteral("error"), c.onErrorContainer, 20));
        layout->addWidget(icon, 0, Qt::AlignTop);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("pet_detail_regeneration_error_text"));
        m_text->setTextFormat(Qt::PlainText); // the server's words
        m_text->setWordWrap(true);
        layout->addWidget(m_text, 1);
        m_retry = new QPushButton(QStringLiteral("重试"), this);
        m_retry->setObjectName(QStringLiteral("pet_detail_regeneration_retry"));
        m_retry->setToolTip(QStringLiteral("重新查询重做进度"));
        m_retry->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_retry, 0, Qt::AlignVCenter);
        hide();
    }

    QPushButton* retryButton() const { return m_retry; }
    // Without a message the bar is hidden and keeps its old text. With one, the text is set before
    // the bar shows, so an outdated message does not appear.
    void setMessage(const std::optional<QString>& message) {
        if (message) {
            m_text->setText(*message);
            setAccessibleName(*message);
        }
        setVisible(message.has_value());
    }

private:
    QLabel* m_text;
    QPushButton* m_retry;
};

namespace {

// "重做“L”动作？" with the quota left after it, "取消" and "确认重做".
class RegenerateConfirmDialog final : public QDialog {
public:
    RegenerateConfirmDialog(const QString& label, qint64 remaining, QWidget* parent) : QDialog(parent) {
        const QString title = QStringLiteral("重做“") + label + QStringLiteral("”动作？");
        setObjectName(QStringLiteral("pet_detail_regenerate_dialog"));
        setWindowTitle(title);
        setAccessibleName(title);
        setWindowModality(Qt::WindowModal);
        setMinimumWidth(320);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(12);
        auto* heading = new PlainLabel(title, this); // the action's label comes from the server
        QFont font = heading->font();
        font.setPixelSize(20);
        font.setWeight(QFont::Bold);
        heading->setFont(font);
        layout->addWidget(heading);
        // Shows the quota as it will be after this request: with 3 left it says 2.
        // openConfirmation() does not open the dialog at 0 or less, so the number cannot be
        // negative.
        auto* text = new QLabel(QStringLiteral("将使用 1 次额度，提交后还剩 ") + QString::number(remaining - 1) +
                                    QStringLiteral(" 次。生成期间仍可预览当前动作。"),
                                this);
        text->setObjectName(QStringLiteral("pet_detail_regenerate_text"));
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("pet_detail_regenerate_cancel"));
        cancel->setAutoDefault(false);
        auto* confirm = new QPushButton(QStringLiteral("确认重做"), this);
        confirm->setObjectName(QStringLiteral("pet_detail_regenerate_confirm"));
        confirm->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    }
};

// Also the precondition for onDetailLoaded(), which dereferences both the order id and the
// regeneration summary without testing them again.
bool supportsRegeneration(const UserPetDetail& detail) {
    return detail.ref.sourceType == PetSourceType::generated && detail.ref.orderId && !detail.ref.orderId->isEmpty() &&
           detail.version != PetVersion::common && detail.regeneration.has_value();
}

// An address that expired, or a login the file server refused: a fresh detail signs anew.
bool isStaleAddress(const ApiException& e) {
    return e.hasCode("SIGNED_URL_FAILED") || e.httpStatus() == 401 || e.httpStatus() == 403;
}

} // namespace

// As a child of the page this object is deleted with it. The page is watched through its signals
// alone: a new detail may change the controller, and each publish redraws the button for the
// action now selected.
PetDetailRegeneration::PetDetailRegeneration(AppScope& scope, PetDetailPage* page)
    : QObject(page), m_scope(scope), m_page(page) {
    setObjectName(QStringLiteral("pet_detail_regeneration"));
    connect(page, &PetDetailPage::detailLoaded, this, &PetDetailRegeneration::onDetailLoaded);
    connect(page, &PetDetailPage::published, this, &PetDetailRegeneration::render);
    // Regeneration goes on while the window is shown, focused or not.
    connect(page, &PetDetailPage::awayChanged, this, [this](bool away) {
        // Between details that support regeneration there may be no controller. attach() looks at
        // isAway() itself, so a change missed here is made up for.
        if (!m_controller) return;
        if (away) m_controller->pause();
        else m_controller->resume();
    });
}

// Cut by hand, because ~QObject drops the connection only after the members are gone; a signal
// sent in between would reach onState() on a half-destroyed object.
PetDetailRegeneration::~PetDetailRegeneration() {
    if (m_controller) disconnect(m_controller.get(), nullptr, this, nullptr);
}

// Works from its arguments alone. The text and the tooltip rank the cases differently: the text
// puts a submission first, then a running task, then a retry, while the tooltip puts a used-up
// quota first. With 0 left and a task running, the button is disabled and reads “重做中” beside a
// spinner, and its tooltip says the quota is used up. With 3 left and a submission that can be
// retried, it is enabled and reads “重试”.
PetDetailRegeneration::ButtonLook PetDetailRegeneration::buttonLook(const ActionRegenerationState& state,
                                                                    const QString& actionKey,
                                                                    const QString& actionLabel) {
    ButtonLook look;
    look.visible = true;
    const qint64 remaining = state.summary ? state.summary->remaining : 0;
    // A missing summary blocks as well: remaining then counts as 0, so nothing can be submitted
    // before the quota is known.
    const bool blocked = remaining <= 0 || !state.summary || !state.summary->eligible;
    const bool active = state.activeTaskFor(actionKey).has_value();
    const bool submitting = state.isSubmitting(actionKey);
    const bool retryable = state.hasRetryableSubmission(actionKey);
    look.enabled = !blocked && !active && !submitting;
    look.busy = submitting || active;
    look.text = submitting ? QStringLiteral("提交中")
                : active   ? QStringLiteral("重做中")
                : retryable ? QStringLiteral("重试")
                            : QStringLiteral("重做");
    const QString quoted = QStringLiteral("“") + actionLabel + QStringLiteral("”");
    if (blocked) look.tooltip = QStringLiteral("重做次数已用完");
    else if (active) look.tooltip = quoted + QStringLiteral("正在重做，旧动作仍可预览");
    else if (retryable) look.tooltip = QStringLiteral("重新提交") + quoted + QStringLiteral("动作");
    else look.tooltip = QStringLiteral("重做") + quoted + QStringLiteral("动作，剩余 ") + QString::number(remaining) + QStringLiteral(" 次");
    look.accessibleName =
        QStringLiteral("重做") + actionLabel + QStringLiteral("动作，剩余") + QString::number(remaining) + QStringLiteral("次");
    return look;
}

void PetDetailRegeneration::onDetailLoaded() {
    if (!m_page || !m_page->state().detail) return;
    const UserPetDetail& detail = *m_page->state().detail;
    if (!supportsRegeneration(detail)) {
        // The pet's new detail no longer qualifies, so the button, the bar and the badges are
        // taken off the page.
        detach();
        return;
    }
    attach(*detail.ref.orderId);
    // Comes after attach(), which guarantees m_controller. render() follows explicitly, so the
    // page is redrawn even if the sync changes nothing.
    m_controller->syncSummary(*detail.regeneration);
    render();
}

void PetDetailRegeneration::attach(const QString& orderId) {
    // Each reload of the page passes through here. Keeping the controller for the same order keeps
    // its connections, the widgets and the m_previous snapshot; without this, old errors would
    // count as new after each reload.
    if (m_controller && m_controller->orderId() == orderId) return;
    detach();
    m_controller = actionRegenerationControllerProvider(m_scope, orderId);
    connect(m_controller.get(), &Notifier::changed, this, &PetDetailRegeneration::onState);
    // The page sends awayChanged() only when the state flips, so a controller attached while the
    // app is already away would otherwise go on polling.
    if (m_page && m_page->isAway()) m_controller->pause();
    // The first change from the new controller is compared with a default state, not with the last
    // order's. m_handledTaskIds is kept, so a task handled before is not announced again if its
    // order comes back.
    m_previous.reset();
    m_button = new RegenerateActionButton();
    connect(m_button.data(), &QToolButton::clicked, this, &PetDetailRegeneration::openConfirmation);
    m_page->scaffold()->setAppBarWidget(m_button.data());
    m_pollErrorBar = new RegenerationPollErrorBar();
    connect(m_pollErrorBar->retryButton(), &QPushButton::clicked, this, [this] {
        if (m_controller) m_controller->retryPolling();
    });
    m_page->scaffold()->setStatusWidget(m_pollErrorBar.data());
    // The scaffold asks this for each cell when badges are refreshed. Running tasks and
    // submissions still on their way are put together, so the badge appears from the moment of
    // submitting. Keys are compared through regenerationActionMatches(), not by equality.
    m_page->scaffold()->setActionBadge([this](const PetPreviewItem& item) -> QString {
        if (!m_controller) return {};
        const ActionRegenerationState state = shownState();
        if (state.notSupported) return {};
        QStringList keys = state.activeActionKeys();
        keys += state.submittingActions.values();
        for (const QString& key : keys) {
            if (regenerationActionMatches(key, item.action.key)) return QStringLiteral("正在重做");
        }
        return {};
    });
}

// Undoes attach(): the connection goes before the pointer, then the three places taken in the
// scaffold are cleared, including the badge callback that captures this object. Ended tasks
// already queued stay in m_pendingTerminal and are still handled.
void PetDetailRegeneration::detach() {
    if (!m_controller) return;
    disconnect(m_controller.get(), nullptr, this, nullptr);
    m_controller.reset();
    m_previous.reset();
    if (m_page) {
        m_page->scaffold()->setAppBarWidget(nullptr);
        m_page->scaffold()->setStatusWidget(nullptr);
        m_page->scaffold()->setActionBadge({});
    }
}

// Until the controller has a summary of its own, the one from the loaded detail stands in. If that
// says 2 left, the button offers 2 instead of being blocked at 0. The controller's own state is
// not changed, since this works on a copy.
ActionRegenerationState PetDetailRegeneration::shownState() const {
    ActionRegenerationState state = m_controller ? m_controller->state() : ActionRegenerationState{};
    if (!state.summary && m_page && m_page->state().detail) state.summary = m_page->state().detail->regeneration;
    return state;
}

// The first matching action of the loaded detail gives the label. With no detail or no match, a
// general word stands in, so messages still read as sentences.
QString PetDetailRegeneration::labelFor(const QString& actionKey) const {
    if (m_page && m_page->state().detail) {
        for (const PetAction& action : m_page->state().detail->actions) {
            if (regenerationActionMatches(action.key, actionKey)) return action.label;
        }
    }
    return QStringLiteral("动作");
}

// Runs on each publish of the page, so it must not cause another one: it updates only the scaffold
// and the widgets placed there. Without a selected action the button keeps its last look.
void PetDetailRegeneration::render() {
    if (!m_controller || !m_page) return;
    const ActionRegenerationState state = shownState();
    const std::optional<QString>& key = m_page->state().selectedActionKey;
    if (m_pollErrorBar) {
        std::optional<QString> message;
        if (state.pollError && !state.notSupported) message = QStringLiteral("重做进度暂时无法更新：") + *state.pollError;
        m_pollErrorBar->setMessage(message);
    }
    if (m_button) {
        if (state.notSupported) {
            m_page->scaffold()->setAppBarWidget(nullptr);
        } else if (key) {
            m_button->applyLook(buttonLook(state, *key, labelFor(*key)));
        }
    }
    m_page->scaffold()->refreshBadges();
}

void PetDetailRegeneration::onState() {
    if (!m_controller || !m_page) return;
    const ActionRegenerationState next = m_controller->state();
    const ActionRegenerationState previous = m_previous.value_or(ActionRegenerationState{});
    // Stored before anything below acts on the difference. If reload() or a message leads to
    // another change, the nested call compares with this snapshot and does not repeat the same
    // reaction.
    m_previous = next;

    if (next.refreshSerial != previous.refreshSerial) m_page->reload();
    for (const ActionRegenerationTask& task : next.terminalEvents) {
        // A task may stay listed in terminalEvents over several changes. Its id is remembered on
        // first sight, so it is queued once.
        if (m_handledTaskIds.contains(task.id)) continue;
        m_handledTaskIds.insert(task.id);
        m_pendingTerminal.push_back(task);
    }
    if (!m_pendingTerminal.empty()) drainTerminal();
    for (auto it = next.submitErrors.cbegin(); it != next.submitErrors.cend(); ++it) {
        // Compared key by key, so an error is shown when it first appears or its text changes, not
        // again with each later state that still carries it. A key missing from the previous state
        // counts as an empty string.
        if (previous.submitErrors.value(it.key()) != it.value()) showMessage(it.value());
    }
    render();
}

void PetDetailRegeneration::showMessage(const QString& message) {
    if (!m_page) return;
    SnackBar::show(m_page, message);
    Q_EMIT messageShown(message);
}

// Does nothing while a confirmation is open, without a selected action or with no quota left. The
// quota is read again here, as it may have changed since the button was drawn.
void PetDetailRegeneration::openConfirmation() {
    if (!m_controller || !m_page || m_confirm || !m_page->state().selectedActionKey) return;
    const ActionRegenerationState state = shownState();
    const qint64 remaining = state.summary ? state.summary->remaining : 0;
    if (remaining <= 0) return;
    // Fixed when the dialog opens. A reload can change the page's selection meanwhile, but the
    // action named in the question is the one submitted.
    const QString key = *m_page->state().selectedActionKey;
    auto* dialog = new RegenerateConfirmDialog(labelFor(key), remaining, m_page);
    m_confirm = dialog;
    QPointer<PetDetailRegeneration> self(this);
    connect(dialog, &QDialog::finished, this, [self, dialog, key](int result) {
        // The deletion is put off because this runs inside the dialog's own signal. The controller
        // is tested next, since a detail loaded while the dialog was open may have detached it.
        dialog->deleteLater();
        if (!self || result != QDialog::Accepted || !self->m_page || !self->m_controller) return;
        self->m_controller->submit(key);
    });
    dialog->open();
}

QCoro::Task<> PetDetailRegeneration::drainTerminal() {
    // Finished tasks are handled one after another, in the order they were seen.
    if (m_draining) co_return;
    // Tasks queued while this runs are picked up by the loop below, so one drain is enough.
    // Running two would harm both: each calls load(), and the later load makes the earlier one
    // give up before its detail is on the page.
    m_draining = true;
    QPointer<PetDetailRegeneration> self(this);
    while (self && !m_pendingTerminal.empty()) {
        ActionRegenerationTask task = m_pendingTerminal.front();
        // Taken off the queue before the wait, so that it is not handled twice and no reference
        // into the queue is held while onState() appends to it.
        m_pendingTerminal.pop_front();
        co_await handleTerminal(std::move(task));
    }
    if (self) m_draining = false;
}

QCoro::Task<> PetDetailRegeneration::handleTerminal(ActionRegenerationTask task) {
    if (!m_page) co_return;
    // Read before the reload, which replaces the detail that the label comes from.
    const QString label = labelFor(task.actionKey);
    if (task.status == ActionRegenerationTaskStatus::failed) {
        showMessage(label + QStringLiteral("重做失败，已保留原动作"));
        co_return;
    }
    QPointer<PetDetailRegeneration> self(this);
    QPointer<PetDetailPage> page = m_page;
    // Loads as a manual refresh, which brings the new clip's address and allows the automatic
    // reload again. It returns normally even when the load failed, so the detail is tested
    // afterwards.
    co_await page->load(true, page->state().selectedActionKey);
    if (!self || !page) co_return;
    // Only the pet now on the desktop needs the new clip put in place; for another pet the
    // reloaded page is enough.
    if (page->state().detail && page->state().isActive) {
        co_await installNewClip(task);
        if (!self || !page) co_return;
    }
    showMessage(label + QStringLiteral("已重做完成"));
}

// Needs a loaded detail, which handleTerminal() has checked. At most two attempts are made. If the
// first ends in a 403, the page is reloaded for new addresses and the clip is applied once more; a
// second refusal is reported instead of starting another round.
QCoro::Task<> PetDetailRegeneration::installNewClip(ActionRegenerationTask task) {
    QPointer<PetDetailRegeneration> self(this);
    QPointer<PetDetailPage> page = m_page;
    PetActivationCoordinator& coordinator = petActivationCoordinatorProvider(m_scope);
    std::optional<QString> failure;
    bool retry = false;
    try {
        co_await coordinator.applyRegeneratedAction(*page->state().detail, task);
    } catch (const ApiException& e) {
        // Only noted here, because C++ does not allow co_await inside a catch block; the second
        // attempt has to wait until the handler is left.
        if (isStaleAddress(e)) retry = true;
        else failure = e.message();
    } catch (const std::exception& e) {
        logError(u"PetDetailRegeneration", u"install", errorText(e));
        failure = QStringLiteral("新动作下载失败，请刷新后重试");
    }
    if (retry) {
        // Once more with a freshly signed detail.
        if (!self || !page) co_return;
        co_await page->load(true, page->state().selectedActionKey);
        // Checked anew after the wait: the page may have closed, and the attempt below
        // dereferences the detail.
        if (!self || !page || !page->state().detail) co_return;
        try {
            co_await coordinator.applyRegeneratedAction(*page->state().detail, task);
        } catch (const ApiException& e) {
            failure = e.hasCode("SIGNED_URL_FAILED") ? QStringLiteral("新动作地址已过期，请刷新后重试下载") : e.message();
        } catch (const std::exception& e) {
            logError(u"PetDetailRegeneration", u"install", errorText(e));
            failure = QStringLiteral("新动作下载失败，请刷新后重试");
        }
    }
    if (!self || !page) co_return;
    // Goes to the page's error box. handleTerminal() still reports the finished take afterwards,
    // since the failure concerns only bringing it to the desktop.
    if (failure) page->showError(*failure);
}

} // namespace tamora
