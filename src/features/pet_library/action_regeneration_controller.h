#pragma once

#include "base/notifier.h"
#include "data/models/action_regeneration.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tamora {

class AppScope;
class ApiException;
class PetOrderService;

// What the regeneration controller of one order knows; replaced whole on every change.
struct ActionRegenerationState {
    // The latest quota and tasks.
    std::optional<ActionRegenerationSummary> summary;
    // Action keys (as submitted) whose request is on its way.
    QSet<QString> submittingActions;
    // Action key → client request id kept for a retry with the same id.
    QMap<QString, QString> pendingRequestIds;
    // Action key → the last submit error to show.
    QMap<QString, QString> submitErrors;
    // Tasks seen turning succeeded or failed, in order; only grows.
    QList<ActionRegenerationTask> terminalEvents;
    // A poll is running or scheduled.
    bool polling = false;
    // The last poll error that stopped polling.
    std::optional<QString> pollError;
    // The server said this pet cannot have its actions made again.
    bool notSupported = false;
    // Bumped when the detail should be loaded again (the server's view of the actions changed).
    int refreshSerial = 0;

    // The last active task of the action (keys compared canonically).
    std::optional<ActionRegenerationTask> activeTaskFor(const QString& actionKey) const;
    bool isSubmitting(const QString& actionKey) const;
    bool hasRetryableSubmission(const QString& actionKey) const;
    // The action keys of all active tasks.
    QStringList activeActionKeys() const;

    bool operator==(const ActionRegenerationState&) const = default;
};

// When the next poll runs. The controller uses a single-shot QTimer; tests put their own to see
// the delays chosen and to fire polls without waiting.
class PollScheduler {
public:
    virtual ~PollScheduler() = default;
    // Runs `fire` once after `delay`, replacing anything scheduled.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// "regen_<epoch ms>_<32 lower-case hex digits of 16 bytes from the system's secure random source>".
QString newRegenerationRequestId();

// The user's text for a failed submit or poll: a fixed sentence for the codes the app knows,
// else the server's message cleaned by cleanRegenerationMessage.
QString regenerationErrorMessage(const ApiException& error);
// Trimmed (a blank becomes a generic sentence), addresses and long hexadecimal ids replaced by
// words, at most 80 characters (then "…").
QString cleanRegenerationMessage(const QString& message);

// Keeps one order's regeneration quota and tasks current: submits new takes of single actions
// with a kept client request id (a retry reuses it, so the server never makes the same take
// twice), polls the order while tasks are unfinished (3 s; network failures back off up to
// 30 s; 429 retries after 3 s) and lists tasks seen finishing in `terminalEvents`. The first
// summary only seeds it: tasks that had already finished are not announced.
class ActionRegenerationController final : public StateNotifier<ActionRegenerationState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{3000};
    static constexpr std::chrono::milliseconds kMaxBackoff{30000};

    // `scheduler` null: a QTimer.
    ActionRegenerationController(QString orderId, PetOrderService& orders,
                                 std::unique_ptr<PollScheduler> scheduler = nullptr, QObject* parent = nullptr);
    ~ActionRegenerationController() override;

    const QString& orderId() const { return m_orderId; }

    // Adopts the summary of a freshly loaded detail.
    void syncSummary(const ActionRegenerationSummary& summary);
    // Asks for a new take of one action. Never throws.
    QCoro::Task<> submit(QString actionKey);
    // Follow the application's lifecycle: no polling while the app is away (hidden or suspended).
    void pause();
    void resume();
    // After a poll error stopped polling: clears it and polls again at once (the spacing starts
    // afresh).
    void retryPolling();
    // Stops everything; later results are dropped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Fetches the order once (what the timer runs). Never throws.
    QCoro::Task<> pollOnce();

private:
    void publish(ActionRegenerationState next) { setState(std::move(next)); }
    void applySummary(const ActionRegenerationSummary& summary, bool emitTerminal);
    bool needsPolling() const;
    void ensurePolling(bool immediate);
    void schedule(std::chrono::milliseconds delay);
    void setPolling(bool polling);
    // The wait after a failed poll (3 s at first), doubling the next one up to 30 s.
    std::chrono::milliseconds backOff();

    QString m_orderId;
    PetOrderService& m_orders;
    std::unique_ptr<PollScheduler> m_scheduler;
    QSet<QString> m_knownTaskIds;
    QMap<QString, ActionRegenerationTaskStatus> m_lastStatus;
    QSet<QString> m_announcedTaskIds;
    bool m_active = true;
    bool m_inFlight = false;
    bool m_disposed = false;
    bool m_seeded = false;
    std::optional<std::chrono::milliseconds> m_backoff;
};

// The controller of `orderId` over the app's order service, shared by every screen that shows
// that order and disposed when the last one lets go.
std::shared_ptr<ActionRegenerationController> actionRegenerationControllerProvider(AppScope& scope,
                                                                                   const QString& orderId);

} // namespace tamora
