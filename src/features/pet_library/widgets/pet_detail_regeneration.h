#pragma once

#include "features/pet_library/action_regeneration_controller.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>

class QDialog;

namespace tamora {

class AppScope;
class PetDetailPage;
class RegenerateActionButton;
class RegenerationPollErrorBar;

// The regeneration parts of a pet detail page, for a generated pet (not "common") whose detail
// carries a quota: the "重做" button in the app bar for the selected action, its confirmation,
// the badges on the cells being made again, a bar with "重试" when polling stopped on an error,
// and what happens when a task ends (the detail is loaded again; the new clip goes into the pet
// on the desktop when this pet is that one). It holds the order's ActionRegenerationController
// while the page is shown; polling pauses only while the app is away (hidden or suspended).
class PetDetailRegeneration final : public QObject {
    Q_OBJECT
public:
    PetDetailRegeneration(AppScope& scope, PetDetailPage* page);
    ~PetDetailRegeneration() override;

    // The controller of the page's order while the pet supports regeneration, else null.
    ActionRegenerationController* controller() const { return m_controller.get(); }
    // The confirmation while it is open.
    QDialog* confirmDialog() const { return m_confirm; }

    // What the button shows for the selected action; empty without one.
    struct ButtonLook {
        bool visible = false;
        bool enabled = false;
        bool busy = false;
        QString text;
        QString tooltip;
        QString accessibleName;
    };
    // Pure: the button for `actionLabel` and `actionKey` in `state`.
    static ButtonLook buttonLook(const ActionRegenerationState& state, const QString& actionKey, const QString& actionLabel);

Q_SIGNALS:
    // A snack bar went up with `message`.
    void messageShown(const QString& message);

private:
    void onDetailLoaded();
    void attach(const QString& orderId);
    void detach();
    void onState();
    // The controller's state, with the detail's summary until the controller has one.
    ActionRegenerationState shownState() const;
    void render();
    void openConfirmation();
    void showMessage(const QString& message);
    QString labelFor(const QString& actionKey) const;
    QCoro::Task<> drainTerminal();
    QCoro::Task<> handleTerminal(ActionRegenerationTask task);
    QCoro::Task<> installNewClip(ActionRegenerationTask task);

    AppScope& m_scope;
    QPointer<PetDetailPage> m_page;
    std::shared_ptr<ActionRegenerationController> m_controller;
    std::optional<ActionRegenerationState> m_previous;
    QPointer<RegenerateActionButton> m_button;
    QPointer<RegenerationPollErrorBar> m_pollErrorBar;
    QPointer<QDialog> m_confirm;
    QSet<QString> m_handledTaskIds;
    std::deque<ActionRegenerationTask> m_pendingTerminal;
    bool m_draining = false;
};

} // namespace tamora
