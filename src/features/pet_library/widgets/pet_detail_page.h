#pragma once

#include "core/app/app_mode.h"
#include "data/models/user_pet_detail.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>



namespace tamora {

class AppScope;
class KeyedClipPlayer;
class PetPreviewPrimaryButton;
class PetDetailRegeneration;
class PetPreviewScaffold;

// What the detail page holds; published to the scaffold on every change.
struct PetDetailState {
    std::optional<UserPetDetail> detail;
    std::optional<QString> selectedActionKey;
    std::optional<QString> error;
    std::optional<QString> notice;
    bool loading = true;
    bool videoLoading = false;
    bool activating = false;
    bool renaming = false;
    // This pet is the stored active desktop pet.
    bool isActive = false;
    // The automatic reload (for an expiring or dead address) has been used since the last manual load.
    bool refreshedOnce = false;
};

// One of the user's own pets: the stage playing each action's keyed clip (or the cover), the name
// with renaming, the actions it would offer on the desktop at its level, and "放出桌面".
//
// The regeneration of single actions (PetDetailRegeneration, made by the page) plugs in through
// hooks that keep this page unaware of it: scaffold()->setAppBarWidget() for its button (shown
// while an action is selected), scaffold()->setActionBadge() / refreshBadges() for the cells
// being regenerated, the detailLoaded() signal to read the detail's regeneration summary,
// published() to follow the selected action, awayChanged() to pause and resume polling,
// load() once a task has ended and showError() when its new clip cannot be installed.
class PetDetailPage final : public QWidget {
    Q_OBJECT
public:
    PetDetailPage(AppScope& scope, PetDetailRequest request, QWidget* parent = nullptr);
    ~PetDetailPage() override;

    const PetDetailState& state() const { return m_state; }
    const SelectedPetRef& ref() const { return m_request.pet; }
    PetPreviewScaffold* scaffold() const { return m_scaffold; }
    // The player of the selected action, once its first picture is ready.
    KeyedClipPlayer* videoPlayer() const { return m_player.get(); }
    // The app is in the foreground (or has not said otherwise yet).
    bool isForeground() const;
    // The app is hidden or suspended (a shown window without the focus is not away).
    bool isAway() const { return m_away; }

    // The rename dialog while it is open.
    QDialog* renameDialog() const { return m_renameDialog; }

    // Loads the detail; `manual` re-arms the automatic reload. Never throws.
    QCoro::Task<> load(bool manual, std::optional<QString> restoreKey);
    // Shows the action's clip on the stage. Never throws.
    QCoro::Task<> selectAction(QString key);
    // Asks for a new name and stores it. Never throws.
    QCoro::Task<> rename();
    // Makes this pet the desktop pet ("放出桌面"). Never throws.
    QCoro::Task<> activate();

    // Follows the application's lifecycle (connected to QGuiApplication): the clip plays only
    // while the app is active; coming back renews an expiring clip address first.
    void onApplicationStateChanged(Qt::ApplicationState state);

    // Shows `message` in the inline error box (the error body without a detail).
    void showError(const QString& message);

public Q_SLOTS:
    // Loads the detail again as a pull to refresh does, keeping the selected action.
    void reload();

Q_SIGNALS:
    // A load has put a fresh detail on the page.
    void detailLoaded();
    // The app came to the foreground (true) or left it (false).
    void foregroundChanged(bool foreground);
    // The app went away (true: hidden or suspended) or was shown again (false).
    void awayChanged(bool away);
    // The page's state changed (sent after the scaffold was updated).
    void published();

private:
    void publish();
    void refreshOnce(std::optional<QString> restoreKey);
    void dropPlayer();
    void goBack();

    AppScope& m_scope;
    PetDetailRequest m_request;
    PetDetailState m_state;
    int m_loadGeneration = 0;
    int m_videoGeneration = 0;
    std::optional<Qt::ApplicationState> m_lifecycle;
    bool m_away = false;
    std::unique_ptr<KeyedClipPlayer> m_player;
    PetPreviewScaffold* m_scaffold;
    PetPreviewPrimaryButton* m_primary;
    QPointer<QDialog> m_renameDialog;
    PetDetailRegeneration* m_regeneration = nullptr;
};

// Asks for a pet's new name: the trimmed text of 1 to 8 user-perceived characters, or nothing
// when cancelled. Shown window-modal over `parent`; `opened` receives the dialog once it shows.
QCoro::Task<std::optional<QString>> askPetName(QWidget* parent, QString currentName,
                                               std::function<void(QDialog*)> opened = {});

} // namespace tamora
