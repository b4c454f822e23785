/*
 * Shows one published pet with its action clips and claim area, and keeps the signed addresses
 * behind them usable. loadDetail fetches the pet, picks an action and hands it to selectAction,
 * which opens the clip and lends the player to the scaffold. Both are coroutines that may overlap,
 * so each takes a number from its own generation counter and drops its result once a newer run has
 * started. Cover, clip and expiry problems share one automatic reload, guarded by m_refreshedOnce,
 * which a manual load makes available again. State changes reach the screen through render.
 */
#include "features/plaza/widgets/plaza_detail_page.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "core/theme/app_theme.h"
#include "media/keyed_clip_player.h"
#include "features/common_widgets/pet_preview_rules.h"
#include "media/preview_clip_loader.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/common_widgets/widgets/styled_label.h"
#include "features/plaza/pet_plaza_api.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "features/plaza/plaza_claim_flow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace tamora {

namespace {
// The claim area under the pet: an error card when the last claim or release failed, the claim
// button, and the way to the claimed pets once the quota is used up.
class ClaimArea final : public QWidget {
public:
    // Keeps only a reference to the flow, which must outlive this widget; the page owns both sides
    // and calls render whenever the flow reports a change.
    ClaimArea(AppScope& scope, PlazaClaimFlow& flow, QWidget* parent) : QWidget(parent), m_flow(flow) {
        setObjectName(QStringLiteral("plaza_claim_area"));
        const ColorScheme& c = AppTheme::current().colors;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        m_errorCard = new QFrame(this);
        m_errorCard->setObjectName(QStringLiteral("plaza_claim_error"));
        m_errorCard->setStyleSheet(QStringLiteral("#plaza_claim_error { background: %1; border-radius: 14px; }")
                                       .arg(c.errorContainer.name()));
        auto* row = new QHBoxLayout(m_errorCard);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto* icon = new QLabel(m_errorCard);
        icon->setPixmap(AppIcons::pixmap(QStringLiteral("info"), c.onErrorContainer, 20));
        icon->setAccessibleName(QStringLiteral("提示"));
        row->addWidget(icon, 0, Qt::AlignTop);
        m_errorText = new PlainLabel(m_errorCard);
        m_errorText->setObjectName(QStringLiteral("plaza_claim_error_text"));
        m_errorText->setWordWrap(true);
        m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(c.onErrorContainer.name()));
        row->addWidget(m_errorText, 1);
        column->addWidget(m_errorCard);

        m_button = new PetPreviewPrimaryButton(QStringLiteral("plaza_claim_button"), QString(), this);
        column->addWidget(m_button);

        m_claimedPets = new QPushButton(AppIcons::icon(QStringLiteral("pets"), c.primary, 20),
                                        QStringLiteral("查看已领取宠物"), this);
        m_claimedPets->setObjectName(QStringLiteral("plaza_claimed_pets_entry"));
        m_claimedPets->setFlat(true);
        m_claimedPets->setCursor(Qt::PointingHandCursor);
        m_claimedPets->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(c.primary.name()));
        // The lambda captures a plain pointer to the scope, since the constructor's reference
        // parameter ends with the constructor.
        AppScope* s = &scope;
        connect(m_claimedPets, &QPushButton::clicked, this, [s] { openHome(*s, HomeTab::my); });
        column->addWidget(m_claimedPets, 0, Qt::AlignHCenter);
        // Must come last: render touches the error card, the button and the entry, which all have
        // to exist by now.
        render();
    }

    void render() {
        // The error text comes from the flow's state, while the label, busy mark and action come
        // from its derived view.
        const std::optional<QString>& error = m_flow.state().actionError;
        m_errorCard->setVisible(error.has_value());
        m_errorText->setText(error.value_or(QString()));
        const ClaimAreaView view = m_flow.view();
        m_button->setText(view.label);
        m_button->setAccessibleName(view.label);
        m_button->setBusy(view.busy);
        PlazaClaimFlow* flow = &m_flow;
        // The handler is set anew on each render, so a press left over from an earlier view is
        // cleared once there is nothing to do.
        if (view.action == ClaimAreaAction::none) m_button->setOnPressed({});
        else m_button->setOnPressed([flow] { flow->press(); });
        m_claimedPets->setVisible(view.showClaimedPetsEntry);
    }

private:
    PlazaClaimFlow& m_flow;
    QFrame* m_errorCard = nullptr;
    QLabel* m_errorText = nullptr;
    PetPreviewPrimaryButton* m_button = nullptr;
    QPushButton* m_claimedPets = nullptr;
};

// Shown when a clip fails after the automatic reload has been spent; before that, a failure leads
// to refreshOnce instead.
const QString clipFailedNotice = QStringLiteral("动作视频加载失败，请重试");

// Network error texts can quote the address they failed on; its signed query stays out of the log.
QString withoutQueries(QString text) {
    // Cuts from a question mark up to the next white space, so the words after an address survive:
    // "run.mp4?k=1 timed out" becomes "run.mp4?… timed out".
    static const QRegularExpression query(QStringLiteral("\\?[^\\s]*"));
    return text.replace(query, QStringLiteral("?…"));
}
} // namespace

PlazaDetailPage::PlazaDetailPage(AppScope& scope, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_plazaId(scope.plazaDetailIdProvider().state().value_or(QString())) {
    setObjectName(QStringLiteral("plaza_detail_page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PetPreviewScaffold(this);
    layout->addWidget(m_scaffold);

    // The flow and the scaffold must both exist before the first render, which reads one and fills
    // the other.
    m_flow = new PlazaClaimFlow(scope, m_plazaId, this);
    connect(m_flow, &Notifier::changed, this, &PlazaDetailPage::render);

    // The scaffold's callbacks hold a guarded pointer, so a call that arrives after the page is
    // gone does nothing.
    QPointer<PlazaDetailPage> self(this);
    m_scaffold->setOnRetry([self] {
        // A retry names no action, so loadDetail falls back to the current selection; it counts as
        // manual and allows one automatic reload again.
        if (self) self->loadDetail(true, std::nullopt);
    });
    m_scaffold->setOnRefresh([self] {
        if (self) self->reload();
    });
    m_scaffold->setOnSelectAction([self](const QString& key) {
        if (self) self->selectAction(key);
    });
    m_scaffold->setOnCoverError([self] {
        // A broken cover is treated as a dead address: the detail is fetched again, at most once,
        // with the selected action kept.
        if (self) self->refreshOnce(self->m_selectedActionKey);
    });

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &PlazaDetailPage::onApplicationStateChanged);
    }
    render();
    // The quota is looked up once the page is on screen.
    AppScope* s = &scope;
    QTimer::singleShot(0, this, [s] { claimStatusControllerProvider(*s).refresh(); });
    // Runs up to its first suspension inside the constructor, then carries on from the event loop.
    loadDetail(false, std::nullopt);
}

PlazaDetailPage::~PlazaDetailPage() {
    // Raising both counters makes the loads and clip openings still under way out of date.
    ++m_loadGeneration;
    ++m_videoGeneration;
    // m_player is a member and is destroyed before the child widgets are, so the scaffold must let
    // go of its raw pointer first.
    m_scaffold->setVideoPlayer(nullptr);
}

void PlazaDetailPage::reload() {
    loadDetail(true, m_selectedActionKey);
}

bool PlazaDetailPage::isForeground() const {
    // No lifecycle news yet counts as the foreground (the offscreen platform never sends any).
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationActive || state == Qt::ApplicationInactive;
}

void PlazaDetailPage::render() {
    PetPreviewModel model;
    // During a reload and after a failed one the previous detail is still held, so it is passed
    // along with the loading flag or error.
    if (m_detail) model.detail = plazaPreviewDetail(*m_detail);
    model.loading = m_loading;
    model.error = m_error;
    model.selectedActionKey = m_selectedActionKey;
    model.videoLoading = m_videoLoading;
    model.notice = m_notice;
    m_scaffold->setModel(model);

    AppScope* scope = &m_scope;
    if (m_flow->busy()) {
        // An empty handler gives the back button nothing to do while the flow is busy.
        m_scaffold->setBackButton(QStringLiteral("plaza_detail_back"), QStringLiteral("返回宠物广场"), {});
    } else {
        m_scaffold->setBackButton(QStringLiteral("plaza_detail_back"), QStringLiteral("返回宠物广场"),
                                  [scope] { openHome(*scope, HomeTab::plaza); });
    }
    if (!m_detail) {
        if (m_claimArea) m_scaffold->setPrimaryWidget(nullptr);
        // The claim area exists only alongside a detail; forgetting it here makes a later render
        // build a new one.
        m_claimArea = nullptr;
        return;
    }
    if (!m_claimArea) {
        m_claimArea = new ClaimArea(m_scope, *m_flow, nullptr);
        m_scaffold->setPrimaryWidget(m_claimArea);
    }
    // The cast is sound because m_claimArea is only ever set to a ClaimArea or null. The class is
    // local to this source, so the member has a more general type.
    static_cast<ClaimArea*>(m_claimArea)->render();
}

// `manual` marks a load the user asked for: it clears the notice and allows a new automatic
// reload. `restoreKey` names the action to select afterwards. The parameters are taken by value
// because the coroutine outlives the call.
QCoro::Task<> PlazaDetailPage::loadDetail(bool manual, std::optional<QString> restoreKey) {
    QPointer<PlazaDetailPage> self(this);
    // Numbers this run. If run 3 is still waiting when run 4 starts, run 3 finds the counter at 4
    // and leaves without touching the page.
    const int generation = ++m_loadGeneration;
    if (manual) m_refreshedOnce = false;
    m_loading = true;
    m_error.reset();
    if (manual) m_notice.reset();
    render();

    const QString id = m_plazaId;
    std::optional<PlazaDetail> detail;
    std::exception_ptr failure;
    try {
        PetPlazaApi api = petPlazaApiProvider();
        detail = co_await api.getDetail(id);
    } catch (...) {
        // The exception is kept so that it can be judged after the check below; a failure of an
        // outdated load must not show up either.
        failure = std::current_exception();
    }
    // The pointer is tested first, since the counter is itself a member of the page.
    if (!self || generation != m_loadGeneration) co_return;

    if (failure) {
        m_loading = false;
        if (isTakenDownPlazaError(failure)) {
            // A pet that has been taken down is left to the flow; no error is rendered.
            m_flow->leaveTakenDown();
            co_return;
        }
        bool signInFirst = false;
        try {
            std::rethrow_exception(failure);
        } catch (const AuthRequiredException&) {
            // Only a flag is set here, so that the login page opens after the handler has ended.
            signInFirst = true;
        } catch (const ApiException& e) {
            m_error = e.hasCode("SIGNED_URL_FAILED") ? QStringLiteral("资源地址生成失败，请重试") : e.message();
        } catch (const FormatException& e) {
            m_error = e.message();
        } catch (const std::exception& e) {
            // The details go to the log without their address queries, and the user gets a general
            // text.
            logError(u"PlazaDetailPage", u"load", withoutQueries(errorText(e)));
            m_error = QStringLiteral("详情加载失败，请稍后重试");
        }
        if (signInFirst) {
            // Not signed in: sign in first and come back to this pet.
            showLogin(m_scope, LoginDestination::plazaDetail, HomeTab::plaza, id);
            co_return;
        }
        render();
        co_return;
    }

    const std::optional<QString> restore = restoreKey ? restoreKey : m_selectedActionKey;
    // Detail and loading flag are set before the flow is told the species: a change signal from
    // the flow runs render, which should find the new state.
    m_detail = detail;
    m_loading = false;
    m_flow->setSpecies(m_detail->species);
    std::optional<QString> chosen;
    // The wanted action survives only if the new answer still has it. With "sit" and "run"
    // published, restoring "run" keeps it, while a vanished "jump" falls back to "sit", the first
    // one.
    if (restore && m_detail->actionsByKey.count(*restore)) chosen = restore;
    else if (!m_detail->actions.isEmpty()) chosen = m_detail->actions.first().key;

    if (!chosen) {
        // Invalidating also covers a clip still being opened, which would otherwise appear on a
        // pet that has no actions.
        disposeVideo(true);
        m_selectedActionKey.reset();
        render();
    } else {
        render();
        co_await selectAction(*chosen);
        // selectAction may itself have started a reload through refreshOnce; the newer run then
        // looks after the cover.
        if (!self || generation != m_loadGeneration) co_return;
    }
    // An address that is already dead is renewed once; the library page allows head-room here,
    // the plaza does not.
    const qint64 coverExpiresAt = m_detail ? m_detail->coverExpiresAt : 0;
    // 0 means no expiry is known. With an expiry of 1000 the cover is renewed at 1000, but not at
    // 999.
    if (coverExpiresAt > 0 && appClock().nowMs() >= coverExpiresAt) {
        const std::optional<QString> key = chosen;
        // Deferred to the event loop so that this load ends before the next begins.
        QTimer::singleShot(0, this, [self, key] {
            if (self) self->refreshOnce(key);
        });
    }
}

void PlazaDetailPage::refreshOnce(std::optional<QString> key) {
    if (m_refreshedOnce) return;
    // Set before the load starts, because that load can come back here through selectAction.
    // Without the guard, an address that stays expired would reload without end.
    m_refreshedOnce = true;
    loadDetail(false, std::move(key));
}

void PlazaDetailPage::disposeVideo(bool invalidate) {
    if (invalidate) ++m_videoGeneration;
    // The order matters: the scaffold gives up its pointer before the player is paused and
    // destroyed.
    m_scaffold->setVideoPlayer(nullptr);
    if (m_player) m_player->pause();
    m_player.reset();
}

QCoro::Task<> PlazaDetailPage::selectAction(QString key) {
    if (!m_detail) co_return;
    const auto it = m_detail->actionsByKey.find(key);
    if (it == m_detail->actionsByKey.end()) co_return;
    // A copy, since a reload can replace m_detail while the clip is being opened.
    const PlazaAction action = it->second;
    // An address about to lapse is not opened; the reload gets new ones and selects the same key
    // again.
    if (isAddressExpiring(action.expiresAt, appClock().nowMs())) {
        refreshOnce(key);
        co_return;
    }
    const int generation = ++m_videoGeneration;
    // The counter was raised just above. Passing true would raise it once more, and this run would
    // then discard its own player.
    disposeVideo(false);
    m_selectedActionKey = key;
    m_videoLoading = true;
    m_notice.reset();
    render();

    QPointer<PlazaDetailPage> self(this);
    std::unique_ptr<KeyedClipPlayer> player;
    std::optional<QString> failure;
    try {
        player = co_await PreviewClipLoader::shared().open(action.url, std::nullopt, m_scaffold->clipSide(), isForeground());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || generation != m_videoGeneration) co_return; // a newer clip won; this player goes
    m_videoLoading = false;
    if (failure) {
        logError(u"PlazaDetailPage", u"video", action.key + QStringLiteral(": ") + withoutQueries(*failure));
        // The first failure reloads the detail and tries the clip again with its new address; a
        // second one ends in the notice.
        if (m_refreshedOnce) {
            m_notice = clipFailedNotice;
            render();
        } else {
            render();
            refreshOnce(key);
        }
        co_return;
    }
    m_player = std::move(player);
    // The foreground value given to open was taken before the wait, and the app may have gone to
    // the background since.
    if (!isForeground()) m_player->pause();
    // The page keeps ownership and the scaffold gets a raw pointer, which disposeVideo and the
    // destructor withdraw before the player goes.
    m_scaffold->setVideoPlayer(m_player.get());
    render();
}

void PlazaDetailPage::onApplicationStateChanged(Qt::ApplicationState state) {
    // Stricter than isForeground: an inactive window pauses the clip too.
    if (state != Qt::ApplicationActive) {
        if (m_player) m_player->pause();
        return;
    }
    if (m_selectedActionKey && m_detail) {
        const auto it = m_detail->actionsByKey.find(*m_selectedActionKey);
        // Expiry is checked before playback resumes, as the address may have lapsed while the app
        // was away.
        if (it != m_detail->actionsByKey.end() && isAddressExpiring(it->second.expiresAt, appClock().nowMs())) {
            refreshOnce(*m_selectedActionKey);
        } else if (m_player && !m_player->isPlaying()) {
            m_player->play();
            // A player can report its error right after play; it then gets the same treatment as a
            // failed opening: reload once, then the notice.
            if (m_player->hasError()) {
                if (m_refreshedOnce) {
                    m_notice = clipFailedNotice;
                    render();
                } else {
                    refreshOnce(*m_selectedActionKey);
                }
            }
        }
    }
    // Runs on every return to the active state, even with no detail loaded, as claims may have
    // changed in the meantime.
    claimStatusControllerProvider(m_scope).refresh();
}

} // namespace tamora
