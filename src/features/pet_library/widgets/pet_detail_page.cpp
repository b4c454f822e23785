/*
 * Runs the page for one of the user's own pets: it fetches the detail, picks an action, opens its
 * clip, and lets the user rename the pet or put it on the desktop. Changes land in m_state, then
 * publish() hands a whole new model to the scaffold, which calls back into the page through
 * guarded lambdas. Loads and clips each have a generation counter; a coroutine that wakes to find
 * its number overtaken, or the page gone, drops its result. Addresses that expire or fail lead
 * through refreshOnce(), one automatic reload per manual load, back into load() and
 * selectAction().
 */
#include "features/pet_library/widgets/pet_detail_page.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_presence.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "core/network/api_exception.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/theme/app_theme.h"
#include "data/models/pet_name_rules.h"
#include "media/keyed_clip_player.h"
#include "features/common_widgets/pet_preview_rules.h"
#include "media/preview_clip_loader.h"
#include "features/common_widgets/widgets/pet_preview_scaffold.h"
#include "features/common_widgets/widgets/snack_bar.h"
#include "features/pet/pet_activation.h"
#include "features/pet_library/pet_library_api.h"
#include "features/pet_library/pet_library_controller.h"
#include "features/pet_library/widgets/pet_detail_regeneration.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace tamora {

namespace {

// The rename dialog: one field, "取消" and "保存" (Enter saves too).
class RenamePetDialog final : public QDialog {
public:
    RenamePetDialog(const QString& currentName, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("pet_rename_dialog"));
        setWindowTitle(QStringLiteral("修改宠物名字"));
        setAccessibleName(QStringLiteral("修改宠物名字"));
        setWindowModality(Qt::WindowModal);
        setMinimumWidth(320);
        const ColorScheme& c = AppTheme::current().colors;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 16);
        layout->setSpacing(10);
        auto* title = new QLabel(QStringLiteral("修改宠物名字"), this);
        QFont font = title->font();
        font.setPixelSize(20);
        font.setWeight(QFont::Bold);
        title->setFont(font);
        layout->addWidget(title);
        m_field = new QLineEdit(currentName, this);
        m_field->setObjectName(QStringLiteral("pet_rename_field"));
        m_field->setAccessibleName(QStringLiteral("宠物名字"));
        m_field->setPlaceholderText(QStringLiteral("请输入宠物名字（1–8 个字）"));
        m_field->setMinimumHeight(44);
        layout->addWidget(m_field);
        auto* hints = new QHBoxLayout();
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("pet_rename_error"));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name()));
        m_error->hide();
        hints->addWidget(m_error, 1);
        // The length is counted in user-perceived characters, so an emoji of several code points is one.
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("pet_rename_counter"));
        hints->addWidget(m_counter, 0, Qt::AlignRight);
        layout->addLayout(hints);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("pet_rename_cancel"));
        // A push button in a dialog is auto-default unless told otherwise, so Enter would press it
        // while it has the focus. With that off, Enter goes to the save button.
        cancel->setAutoDefault(false);
        auto* save = new QPushButton(QStringLiteral("保存"), this);
        save->setObjectName(QStringLiteral("pet_rename_save"));
        save->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        layout->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, &RenamePetDialog::trySave);
        connect(m_field, &QLineEdit::textChanged, this, &RenamePetDialog::updateCounter);
        // Called once by hand, because the field got its text before textChanged was connected. It
        // touches m_error and m_counter, so both must exist by now.
        updateCounter();
        m_field->selectAll();
        m_field->setFocus();
    }

    // Hides QDialog::result(), which returns the accept or reject code. Only trySave() fills
    // m_result, so cancelling or closing the dialog leaves it empty.
    const std::optional<QString>& result() const { return m_result; }

private:
    void updateCounter() {
        // The message stays until the text changes.
        m_error->hide();
        // Spaces at the ends are not counted, in line with the trimmed text trySave() keeps: a
        // two-character name with a space on each side shows 2/8. Typing past the limit is not
        // blocked; nine characters show 9/8 in the error colour, and the refusal comes on saving.
        const int count = graphemeCount(m_field->text().trimmed());
        m_counter->setText(QString::number(count) + QStringLiteral("/8"));
        const ColorScheme& c = AppTheme::current().colors;
        m_counter->setStyleSheet(QStringLiteral("color: %1;").arg((count > 8 ? c.error : c.onSurfaceVariant).name()));
    }
    // Closes the dialog only with a valid name. Otherwise it stays open, and the message also goes
    // into the field's accessible description, where a screen reader finds it when the focus
    // returns.
    void trySave() {
        if (!isValidPetName(m_field->text())) {
            m_error->setText(QStringLiteral("名字需要 1–8 个字"));
            m_error->show();
            m_field->setAccessibleDescription(m_error->text());
            m_field->setFocus();
            return;
        }
        // Set before accept(), which emits finished() and can wake askPetName() at once; the
        // waiter reads this result.
        m_result = m_field->text().trimmed();
        accept();
    }

    QLineEdit* m_field;
    QLabel* m_error;
    QLabel* m_counter;
    std::optional<QString> m_result;
};

// Ends the wait for the rename dialog.
class DialogClosed final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

// The code is a JSON value that need not be a string, so its type is tested first:
// get<std::string>() on another type throws.
bool hasCode(const ApiException& e, const char* code) {
    return e.code().is_string() && e.code().get<std::string>() == code;
}

} // namespace

QCoro::Task<std::optional<QString>> askPetName(QWidget* parent, QString currentName, std::function<void(QDialog*)> opened) {
    QPointer<RenamePetDialog> dialog = new RenamePetDialog(currentName, parent);
    // The wait ends when the dialog closes or goes away with its parent (the page closed while
    // it was open), so this frame is never left waiting for good.
    DialogClosed closed;
    QObject::connect(dialog.data(), &QDialog::finished, &closed, &DialogClosed::settled);
    QObject::connect(dialog.data(), &QObject::destroyed, &closed, &DialogClosed::settled);
    dialog->open();
    if (opened) opened(dialog);
    co_await qCoro(&closed, &DialogClosed::settled);
    // The dialog was destroyed rather than closed. QPointer is already cleared when destroyed() is
    // sent, so this test tells the two endings apart.
    if (!dialog) co_return std::nullopt;
    std::optional<QString> result = dialog->result();
    // This can run inside the dialog's own finished() signal, so the deletion waits for the event
    // loop.
    dialog->deleteLater();
    co_return result;
}

// The regeneration helper is made before the first load because it listens to detailLoaded() and
// would miss an early one. The task returned by load() is not kept: a QCoro task starts at once
// and runs on without an owner.
PetDetailPage::PetDetailPage(AppScope& scope, PetDetailRequest request, QWidget* parent)
    : QWidget(parent), m_scope(scope), m_request(std::move(request)) {
    setObjectName(QStringLiteral("pet_detail_page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PetPreviewScaffold(this);
    layout->addWidget(m_scaffold);

    // The scaffold is a child widget, destroyed only after this class's own members, so the
    // callbacks it stores reach the page through a QPointer.
    QPointer<PetDetailPage> self(this);
    // A retry starts over with no action to restore, while a refresh keeps the selected one. Both
    // count as manual loads and allow one more automatic reload.
    m_scaffold->setOnRetry([self] {
        if (self) self->load(true, std::nullopt);
    });
    m_scaffold->setOnRefresh([self] {
        if (self) self->reload();
    });
    m_scaffold->setOnSelectAction([self](const QString& key) {
        if (self) self->selectAction(key);
    });
    // A failed cover spends the same single automatic reload as a failing clip, so a picture that
    // keeps failing cannot reload the page endlessly.
    m_scaffold->setOnCoverError([self] {
        if (self) self->refreshOnce(self->m_state.selectedActionKey);
    });
    m_scaffold->setOnRename([self] {
        if (self) self->rename();
    });
    m_primary = new PetPreviewPrimaryButton(QStringLiteral("pet_detail_switch"), QStringLiteral("放出桌面"));
    m_scaffold->setPrimaryWidget(m_primary);

    // The cast gives null under a plain QCoreApplication; m_lifecycle then stays empty and the
    // page counts as in the foreground.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &PetDetailPage::onApplicationStateChanged);
    }
    m_regeneration = new PetDetailRegeneration(scope, this);
    publish();
    load(false, std::nullopt);
}

PetDetailPage::~PetDetailPage() {
    // Every pending result is dropped from here on.
    ++m_loadGeneration;
    ++m_videoGeneration;
    // The scaffold was given a bare pointer to the player and outlives it here, so it must let go
    // first.
    m_scaffold->setVideoPlayer(nullptr);
    m_player.reset();
}

bool PetDetailPage::isForeground() const {
    return !m_lifecycle || *m_lifecycle == Qt::ApplicationActive;
}

void PetDetailPage::publish() {
    PetPreviewModel model;
    model.detail = m_state.detail;
    model.loading = m_state.loading;
    model.error = m_state.error;
    model.selectedActionKey = m_state.selectedActionKey;
    model.videoLoading = m_state.videoLoading;
    model.notice = m_state.notice;
    model.renaming = m_state.renaming;
    m_scaffold->setModel(model);

    QPointer<PetDetailPage> self(this);
    // During a rename or an activation both buttons get an empty callback, so a press can neither
    // leave the page nor start a second activation mid-request. Without a detail the primary
    // button has nothing to activate and gets none either.
    const bool busy = m_state.activating || m_state.renaming;
    m_scaffold->setBackButton(QStringLiteral("pet_detail_back"), QStringLiteral("返回我的宠物"),
                              busy ? std::function<void()>() : [self] {
                                  if (self) self->goBack();
                              });
    m_primary->setKey(m_state.isActive ? QStringLiteral("pet_detail_return") : QStringLiteral("pet_detail_switch"));
    m_primary->setBusy(m_state.activating);
    m_primary->setOnPressed(busy || !m_state.detail ? std::function<void()>() : [self] {
        if (self) self->activate();
    });
    // A listener must not call publish() straight from this signal, or the two would call each
    // other without end. PetDetailRegeneration::render() keeps to that by touching only the
    // scaffold.
    Q_EMIT published();
}

void PetDetailPage::showError(const QString& message) {
    m_state.error = message;
    publish();
}

void PetDetailPage::goBack() {
    openHome(m_scope, HomeTab::my);
}

void PetDetailPage::reload() {
    load(true, m_state.selectedActionKey);
}

// Leaves m_videoGeneration alone. Callers raise it themselves, so that a clip still opening cannot
// come back after the drop.
void PetDetailPage::dropPlayer() {
    m_scaffold->setVideoPlayer(nullptr);
    if (m_player) m_player->pause();
    m_player.reset();
}

// Each call takes a new number. If load 4 is waiting when load 5 starts, 4 wakes, finds 5 in the
// counter and returns without touching m_state. Only a successful load replaces the detail, so an
// earlier one stays on the page meanwhile and after a failure.
QCoro::Task<> PetDetailPage::load(bool manual, std::optional<QString> restoreKey) {
    const int generation = ++m_loadGeneration;
    if (manual) m_state.refreshedOnce = false;
    m_state.loading = true;
    m_state.error.reset();
    publish();

    QPointer<PetDetailPage> self(this);
    const SelectedPetRef ref = m_request.pet;
    // Taken before the first wait, because m_scope cannot be read through a page that has gone by
    // the time the requests end.
    AppScope* scope = &m_scope;
    std::optional<UserPetDetail> loaded;
    std::optional<SelectedPetRef> active;
    std::optional<QString> failure;
    bool notFound = false;
    try {
        // The detail and the stored active pet are asked for together.
        PetLibraryApi api = petLibraryApiProvider();
        QCoro::Task<UserPetDetail> detailTask = api.getDetail(ref);
        QCoro::Task<std::optional<SelectedPetRef>> activeTask = scope->appStateRepositoryProvider().loadSelectedPetRef();
        // Both tasks are already running, since QCoro starts a task when it is called. Awaiting
        // them in turn takes about as long as the slower one.
        active = co_await activeTask;
        loaded = co_await detailTask;
    } catch (const ApiException& e) {
        notFound = hasCode(e, "PET_NOT_FOUND");
        failure = hasCode(e, "SIGNED_URL_FAILED") ? QStringLiteral("资源地址生成失败，请重试") : e.message();
    } catch (const FormatException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        logError(u"PetDetailPage", u"load", errorText(e));
        failure = QStringLiteral("宠物详情加载失败，请重试");
    }
    if (!self || generation != m_loadGeneration) co_return;
    if (notFound) {
        // The pet is gone from the account: back to the list, which must not show it any more.
        petLibraryControllerProvider(*scope).invalidate();
        // Nothing of the page is touched after this call, so the navigation is free to destroy it.
        openHome(*scope, HomeTab::my);
        co_return;
    }
    if (failure) {
        m_state.error = failure;
        m_state.loading = false;
        publish();
        co_return;
    }
    m_state.detail = loaded;
    m_state.isActive = active && *active == loaded->ref;
    m_state.loading = false;
    publish();
    Q_EMIT detailLoaded();
    // Listeners run inside the signal, and PetDetailRegeneration can call reload() from its
    // handlers, so the number is checked again although nothing was awaited.
    if (!self || generation != m_loadGeneration) co_return;

    const std::optional<QString> initial = initialPreviewActionKey(*m_state.detail, restoreKey);
    if (!initial) {
        // No action can be shown. Raising the number makes a clip that is still opening drop its
        // result instead of covering the picture.
        ++m_videoGeneration;
        dropPlayer();
        m_state.selectedActionKey.reset();
        m_state.videoLoading = false;
        m_state.notice.reset();
        publish();
    } else {
        co_await selectAction(*initial);
        // selectAction() may have begun a newer load through refreshOnce(); this one then stops
        // before the cover check.
        if (!self || generation != m_loadGeneration) co_return;
    }
    if (m_state.detail && isAddressExpiring(m_state.detail->coverExpiresAt, appClock().nowMs())) {
        // Put off to the event loop, so that this load has ended before the next one begins.
        QTimer::singleShot(0, this, [self] {
            if (self) self->refreshOnce(self->m_state.selectedActionKey);
        });
    }
}

// The key comes by value because callers pass m_state.selectedActionKey itself, which a load can
// reset. The flag is set before load(false, ...), which does not clear it. A clip that keeps
// failing thus runs: failure, flag set, reload, failure again, notice.
void PetDetailPage::refreshOnce(std::optional<QString> restoreKey) {
    if (m_state.refreshedOnce) return;
    m_state.refreshedOnce = true;
    load(false, std::move(restoreKey));
}

QCoro::Task<> PetDetailPage::selectAction(QString key) {
    if (!m_state.detail) co_return;
    const auto it = m_state.detail->actionsByKey.find(key);
    if (it == m_state.detail->actionsByKey.end() || !it->second.url) co_return;
    // Copied, because a load during the wait below can replace the detail, and with it the map
    // this iterator points into.
    const PetAction action = it->second;
    if (isAddressExpiring(action.expiresAt, appClock().nowMs())) {
        // A signed address about to die is renewed by reloading the detail (once).
        refreshOnce(key);
        co_return;
    }
    // Makes any clip still opening out of date: choosing A and then B raises the number twice, and
    // A's player is discarded even if it arrives last. It comes after the checks above, so a
    // refused choice does not disturb the clip in progress.
    const int generation = ++m_videoGeneration;
    m_state.selectedActionKey = key;
    m_state.videoLoading = true;
    m_state.notice.reset();
    dropPlayer();
    publish();

    QPointer<PetDetailPage> self(this);
    std::unique_ptr<KeyedClipPlayer> player;
    std::optional<QString> failure;
    try {
        player = co_await PreviewClipLoader::shared().open(*action.url, action.size, m_scaffold->clipSide(), isForeground());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!self || generation != m_videoGeneration) co_return; // the player goes with this frame
    m_state.videoLoading = false;
    if (failure) {
        logError(u"PetDetailPage", u"video", action.key + QStringLiteral(": ") + *failure);
        // With the automatic reload spent, the page settles for the cover and a notice. Before
        // that, the reload is tried without a message.
        if (m_state.refreshedOnce) {
            m_state.notice = QStringLiteral("动作加载失败，已显示宠物封面");
            publish();
        } else {
            publish();
            refreshOnce(key);
        }
        co_return;
    }
    m_player = std::move(player);
    // open() was told the foreground state from when the loading began; the app may have left
    // since.
    if (!isForeground()) m_player->pause();
    m_scaffold->setVideoPlayer(m_player.get());
    publish();
}

// Asks, sends, then spreads the result. m_renameDialog blocks a second dialog while one is open,
// and m_state.renaming a second request while one is under way. An unchanged name ends without a
// call.
QCoro::Task<> PetDetailPage::rename() {
    if (m_state.renaming || !m_state.detail || m_renameDialog) co_return;
    QPointer<PetDetailPage> self(this);
    const QString current = m_state.detail->name;
    const std::optional<QString> name =
        co_await askPetName(this, current, [self](QDialog* dialog) {
            if (self) self->m_renameDialog = dialog;
        });
    if (!self || !name || *name == current || !m_state.detail) co_return;
    m_state.renaming = true;
    m_state.error.reset();
    publish();

    const SelectedPetRef ref = m_state.detail->ref;
    AppScope* scope = &m_scope;
    std::optional<QString> stored;
    std::optional<QString> failure;
    try {
        PetLibraryApi api = petLibraryApiProvider();
        stored = co_await api.renamePet(ref, *name);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        logError(u"PetDetailPage", u"rename", errorText(e));
        failure = QStringLiteral("修改名字失败，请重试");
    }
    if (!self) co_return;
    if (failure) {
        m_state.error = failure;
    } else {
        // From here on the name that renamePet() returned is used, not the text typed.
        if (m_state.detail) m_state.detail = m_state.detail->copyWith(*stored);
        petLibraryControllerProvider(*scope).updatePetName(ref, *stored);
        DraftPetNotifier& desktopPet = scope->draftPetProvider();
        // Both tests matter: isActive tells what the last load or activation found, while the
        // desktop pet in memory may be another one by now and must not get this name.
        if (m_state.isActive && desktopPet.state().id == ref.petId) {
            // The pet on the desktop carries its name too; keep it and the stored copy in step.
            desktopPet.setName(*stored);
            const Pet renamed = desktopPet.state();
            co_await scope->appStateRepositoryProvider().savePet(renamed);
            if (!self) co_return;
        }
        SnackBar::show(this, QStringLiteral("宠物名字已修改"));
    }
    m_state.renaming = false;
    publish();
}

QCoro::Task<> PetDetailPage::activate() {
    if (m_state.activating || !m_state.detail) co_return;
    m_state.activating = true;
    m_state.error.reset();
    publish();
    QPointer<PetDetailPage> self(this);
    const SelectedPetRef ref = m_request.pet;
    // Copied into the frame, because a reload can replace m_state.detail while the activation
    // runs.
    const UserPetDetail detail = *m_state.detail;
    std::optional<QString> failure;
    try {
        co_await petActivationCoordinatorProvider(m_scope).activate(ref, detail);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        logError(u"PetDetailPage", u"activate", errorText(e));
        failure = QStringLiteral("切换桌宠失败，请重试");
    }
    if (!self) co_return;
    if (failure) m_state.error = failure;
    else m_state.isActive = true;
    m_state.activating = false;
    publish();
}

// m_lifecycle is set first, since isForeground() reads it for clips that finish opening later.
// Foreground and away are tracked apart: losing only the focus pauses the clip without sending
// awayChanged().
void PetDetailPage::onApplicationStateChanged(Qt::ApplicationState state) {
    m_lifecycle = state;
    if (isAppAway(state) != m_away) {
        m_away = !m_away;
        Q_EMIT awayChanged(m_away);
    }
    const bool foreground = state == Qt::ApplicationActive;
    if (foreground) {
        const std::optional<QString>& key = m_state.selectedActionKey;
        if (key && m_state.detail) {
            const auto it = m_state.detail->actionsByKey.find(*key);
            if (it != m_state.detail->actionsByKey.end() && isAddressExpiring(it->second.expiresAt, appClock().nowMs())) {
                // When this starts a reload, it ends in selectAction() with a new player, so the
                // old one is not resumed. foregroundChanged() is sent here because the return
                // skips the one at the end.
                refreshOnce(*key);
                Q_EMIT foregroundChanged(true);
                return;
            }
        }
        if (m_player && !m_player->isPlaying()) m_player->play();
    } else if (m_player) {
        m_player->pause();
    }
    Q_EMIT foregroundChanged(foreground);
}

} // namespace tamora

#include "pet_detail_page.moc"
