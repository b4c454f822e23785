/*
 * Follows one order's action redo tasks from three inputs: summaries handed to syncSummary, submit
 * answers and polled orders. They pass through applySummary, which compares the status of known
 * tasks with the last one recorded and publishes a new state. ensurePolling and pollOnce then
 * decide whether the scheduler is armed again, using the shared flags m_active, m_inFlight and
 * m_disposed. The coroutines hold a QPointer to the controller and check it after their await,
 * because the controller may be destroyed while a request runs. Action keys are compared with
 * regenerationActionMatches, not by plain equality.
 */
#include "features/pet_library/action_regeneration_controller.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "features/orders/pet_order_service.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace tamora {

namespace {

using std::chrono::milliseconds;

// Runs on one single-shot timer, so a new start replaces both the deadline and the callback of the
// earlier one. A cancel leaves m_fire set; the stopped timer is what keeps it from running.
class TimerScheduler final : public PollScheduler {
public:
    TimerScheduler() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire) m_fire();
        });
    }
    void start(milliseconds delay, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void cancel() override { m_timer.stop(); }
    bool isPending() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

// A string is taken without its JSON quotes and a number as its digits, so the number 429 and the
// string "429" give the same text; null gives an empty one.
QString jsonText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The error's code and its secondary code, trimmed and upper-cased ("REGENERATION_IN_PROGRESS 429").
QString namedCode(const ApiException& e) {
    return QString(jsonText(e.code()) + u' ' + jsonText(e.detail())).trimmed().toUpper();
}

// The bare number counts only when it is the whole text: "429" is a quota error, while
// "REGENERATION_IN_PROGRESS 429" is not.
bool isQuotaError(const QString& code) {
    return code.contains(u"QUOTA") || code.contains(u"LIMIT") || code == u"429";
}

bool isConcurrencyError(const QString& code) {
    return code.contains(u"IN_PROGRESS") || code.contains(u"CONCURRENT") || code.contains(u"CONFLICT");
}

bool isRateLimited(const ApiException& e) {
    return e.hasCode(429) || e.httpStatus() == 429;
}

// Returns an iterator into `keys`, so callers searching a map first copy its keys() into a local
// list that outlives the search.
template <typename Container>
auto findMatching(const Container& keys, const QString& actionKey) {
    return std::find_if(keys.begin(), keys.end(),
                        [&](const QString& key) { return regenerationActionMatches(key, actionKey); });
}

// Removes every key of the map matching `actionKey`.
template <typename Map>
void removeMatchingKeys(Map& map, const QString& actionKey) {
    for (auto it = map.begin(); it != map.end();) {
        it = regenerationActionMatches(it.key(), actionKey) ? map.erase(it) : std::next(it);
    }
}

void removeMatching(QSet<QString>& set, const QString& actionKey) {
    set.removeIf([&](const QString& key) { return regenerationActionMatches(key, actionKey); });
}

} // namespace

std::optional<ActionRegenerationTask> ActionRegenerationState::activeTaskFor(const QString& actionKey) const {
    if (!summary) return std::nullopt;
    for (auto it = summary->activeTasks.crbegin(); it != summary->activeTasks.crend(); ++it) {
        if (regenerationActionMatches(it->actionKey, actionKey)) return *it;
    }
    return std::nullopt;
}

bool ActionRegenerationState::isSubmitting(const QString& actionKey) const {
    return findMatching(submittingActions, actionKey) != submittingActions.end();
}

bool ActionRegenerationState::hasRetryableSubmission(const QString& actionKey) const {
    const QStringList keys = pendingRequestIds.keys();
    return findMatching(keys, actionKey) != keys.end();
}

QStringList ActionRegenerationState::activeActionKeys() const {
    QStringList keys;
    if (summary) {
        for (const ActionRegenerationTask& task : summary->activeTasks) keys << task.actionKey;
    }
    return keys;
}

QString newRegenerationRequestId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof(words));
    return QStringLiteral("regen_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' +
           QString::fromLatin1(bytes.toHex());
}

QString cleanRegenerationMessage(const QString& message) {
    static const QRegularExpression address(QStringLiteral(R"(https?://\S+)"));
    static const QRegularExpression hexId(QStringLiteral(R"(\b[0-9a-fA-F]{20,}\b)"));
    QString text = message.trimmed();
    if (text.isEmpty()) return QStringLiteral("动作重做失败，请稍后再试");
    // Addresses go first, so a long id inside one disappears with it. The cut comes last and
    // counts the replaced text: 90 characters become the first 80 plus the ellipsis.
    text.replace(address, QStringLiteral("相关资源"));
    text.replace(hexId, QStringLiteral("任务标识"));
    if (text.size() > 80) text = text.left(80) + u'…';
    return text;
}

// The first match wins. Concurrency is tested before quota, so a code such as "CONCURRENT_LIMIT",
// which fits both, is shown as a task already under way.
QString regenerationErrorMessage(const ApiException& error) {
    if (error.isNetwork()) return QStringLiteral("网络连接失败，请稍后重试");
    const QString code = namedCode(error);
    if (code.contains(u"ORDER_NOT_COMPLETED")) return QStringLiteral("爱宠生成完成后才能重做动作");
    if (code.contains(u"ACTION_NOT_FOUND")) return QStringLiteral("这个动作暂时无法重做");
    if (code.contains(u"ACTION_ARTIFACT_NOT_FOUND")) return QStringLiteral("这个动作的原始素材不完整，请联系管理员");
    if (code.contains(u"REGENERATION_SOURCE_UNAVAILABLE")) return QStringLiteral("原始形象暂不可用，这个爱宠目前无法重做动作");
    if (isConcurrencyError(code)) return QStringLiteral("这个动作已有重做任务，请稍后查看");
    if (isQuotaError(code)) return QStringLiteral("重做次数已用完");
    if (code.contains(u"REGENERATION_NOT_SUPPORTED")) return QStringLiteral("当前宠物不支持动作重做");
    return cleanRegenerationMessage(error.message());
}

ActionRegenerationController::ActionRegenerationController(QString orderId, PetOrderService& orders,
                                                           std::unique_ptr<PollScheduler> scheduler, QObject* parent)
    : StateNotifier<ActionRegenerationState>({}, parent),
      m_orderId(std::move(orderId)),
      m_orders(orders),
      m_scheduler(scheduler ? std::move(scheduler) : std::make_unique<TimerScheduler>()) {}

ActionRegenerationController::~ActionRegenerationController() {
    dispose();
}

void ActionRegenerationController::setPolling(bool polling) {
    if (state().polling == polling) return;
    ActionRegenerationState next = state();
    next.polling = polling;
    publish(std::move(next));
}

// The first loop makes active tasks known and records a status for new ones, so a task first met
// while running is not yet an event. When a later summary shows it succeeded, the recorded status
// differs and the task is appended to terminalEvents. Finished tasks that were never known are
// skipped.
void ActionRegenerationController::applySummary(const ActionRegenerationSummary& summary, bool emitTerminal) {
    if (m_disposed) return;
    for (const ActionRegenerationTask& task : summary.activeTasks) {
        m_knownTaskIds.insert(task.id);
        if (!m_lastStatus.contains(task.id)) m_lastStatus.insert(task.id, task.status);
    }
    QList<ActionRegenerationTask> ended;
    for (const ActionRegenerationTask& task : summary.allTasks()) {
        if (!m_knownTaskIds.contains(task.id)) continue;
        // An empty optional differs from every status, so a known task with no record yet can be
        // announced as soon as it is seen finished.
        const std::optional<ActionRegenerationTaskStatus> previous =
            m_lastStatus.contains(task.id) ? std::optional(m_lastStatus.value(task.id)) : std::nullopt;
        m_lastStatus.insert(task.id, task.status);
        // The set of announced ids keeps a task from being listed twice, even if its status should
        // change again after it ended.
        if (emitTerminal && task.isTerminal() && previous != task.status && !m_announcedTaskIds.contains(task.id)) {
            m_announcedTaskIds.insert(task.id);
            ended << task;
        }
    }
    ActionRegenerationState next = state();
    next.summary = summary;
    next.terminalEvents << ended;
    next.pollError.reset();
    publish(std::move(next));
}

// A known id without a recorded status counts as unfinished. submit learns such an id from its
// result, and polling must go on even if no summary has listed that task yet.
bool ActionRegenerationController::needsPolling() const {
    if (state().summary && !state().summary->activeTasks.isEmpty()) return true;
    for (const QString& id : m_knownTaskIds) {
        const auto it = m_lastStatus.constFind(id);
        if (it == m_lastStatus.constEnd() || !isTerminal(*it)) return true;
    }
    return false;
}

void ActionRegenerationController::syncSummary(const ActionRegenerationSummary& summary) {
    // The very first summary never announces tasks that had already finished.
    applySummary(summary, m_seeded);
    m_seeded = true;
    // Not immediate, because the summary has only just arrived; the next fetch can wait the normal
    // interval.
    ensurePolling(false);
}

// The callback holds a QPointer instead of a plain pointer, so firing after the controller is gone
// does nothing.
void ActionRegenerationController::schedule(milliseconds delay) {
    QPointer<ActionRegenerationController> self(this);
    m_scheduler->start(delay, [self] {
        if (self) self->pollOnce();
    });
}

// Returns the wait for this failure and stores the doubled one for the next. Starting with nothing
// stored, the waits are 3, 6, 12, 24 and 30 seconds, the fifth being 48 cut to the maximum.
milliseconds ActionRegenerationController::backOff() {
    const milliseconds delay = std::max(m_backoff.value_or(kPollInterval), kPollInterval);
    m_backoff = std::min(delay * 2, kMaxBackoff);
    return delay;
}

// Brings the scheduler in line with the flags and tasks. An immediate call drops the pending timer
// and fetches now; otherwise a pending timer keeps its deadline, so repeated summaries cannot push
// the next poll back.
void ActionRegenerationController::ensurePolling(bool immediate) {
    if (!m_disposed && m_active && needsPolling()) {
        // The running poll chooses its own successor when it ends, so starting another here would
        // overlap it.
        if (m_inFlight) return;
        if (immediate) {
            m_scheduler->cancel();
            pollOnce();
        } else if (!m_scheduler->isPending()) {
            schedule(kPollInterval);
            setPolling(true);
        }
        return;
    }
    m_scheduler->cancel();
    if (!m_disposed) setPolling(false);
}

QCoro::Task<> ActionRegenerationController::pollOnce() {
    if (m_disposed || !m_active || m_inFlight || !needsPolling()) co_return;
    // A direct call may come while a timer is pending; cancelling it leaves this poll as the one
    // that sets the next delay.
    m_scheduler->cancel();
    m_inFlight = true;
    setPolling(true);

    QPointer<ActionRegenerationController> self(this);
    std::optional<milliseconds> nextDelay;
    std::optional<PetOrder> order;
    std::optional<QString> stopError;
    try {
        order = co_await m_orders.getOrder(m_orderId);
    } catch (const ApiException& e) {
        // Tested before isNetwork, so a 429 waits the plain interval and leaves the stored
        // back-off as it was.
        if (isRateLimited(e)) {
            nextDelay = kPollInterval;
        } else if (e.isNetwork()) {
            nextDelay = backOff();
        } else {
            stopError = regenerationErrorMessage(e);
        }
    } catch (const std::exception& e) {
        logError(u"ActionRegeneration", u"poll", errorText(e));
        nextDelay = backOff();
    }
    // Members may be touched only after this check. The in-flight flag is then cleared on both
    // success and failure, since a flag left set would block later polls.
    if (!self) co_return;
    m_inFlight = false;
    if (m_disposed) co_return;
    if (order) {
        if (order->regeneration) applySummary(*order->regeneration, true);
        m_backoff.reset();
        nextDelay = kPollInterval;
    }
    // An error that is neither a rate limit nor a network failure arms no timer. pollError then
    // stays until retryPolling or the next applied summary clears it.
    if (stopError) {
        ActionRegenerationState next = state();
        next.polling = false;
        next.pollError = stopError;
        publish(std::move(next));
        co_return;
    }
    // Asked again because the answer may have finished the last task, or pause may have been
    // called during the request. After a resume in the meantime, polling carries on from here.
    if (nextDelay && needsPolling() && m_active) {
        schedule(*nextDelay);
    } else {
        setPolling(false);
    }
}

// The submitting mark is published before the await, so a second call for the same action returns
// at the first guard while this one waits.
QCoro::Task<> ActionRegenerationController::submit(QString actionKey) {
    const ActionRegenerationState& now = state();
    if (m_disposed || now.notSupported || now.isSubmitting(actionKey) || now.activeTaskFor(actionKey)) co_return;
    if (!now.summary || !now.summary->eligible || now.summary->remaining <= 0) co_return;

    ActionRegenerationState next = state();
    const QStringList pendingKeys = next.pendingRequestIds.keys();
    const auto kept = findMatching(pendingKeys, actionKey);
    // An id left by an earlier failed attempt is reused even if it was stored under another
    // spelling of the action. It is then filed again under the present key, so one action holds
    // one id.
    const QString requestId = kept != pendingKeys.end() ? next.pendingRequestIds.value(*kept) : newRegenerationRequestId();
    removeMatchingKeys(next.pendingRequestIds, actionKey);
    next.pendingRequestIds.insert(actionKey, requestId);
    next.submittingActions.insert(actionKey);
    removeMatchingKeys(next.submitErrors, actionKey);
    publish(std::move(next));

    QPointer<ActionRegenerationController> self(this);
    std::optional<ActionRegenerationResult> result;
    std::exception_ptr failure;
    // The failure is kept and handled further down, so that the check for a destroyed or disposed
    // controller comes first on both paths.
    try {
        result = co_await m_orders.regenerateAction(actionKey, requestId, m_orderId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_disposed) co_return;

    // The state is read afresh because a poll or another submit may have published during the
    // wait; going on from the earlier copy would undo those changes.
    next = state();
    removeMatching(next.submittingActions, actionKey);
    if (result) {
        removeMatchingKeys(next.pendingRequestIds, actionKey);
        // Must come before applySummary: a task that has already ended in this answer is not among
        // the active ones and would otherwise be skipped as unknown.
        m_knownTaskIds.insert(result->task.id);
        publish(std::move(next));
        applySummary(result->summary, true);
        ensurePolling(true);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        const QString code = namedCode(e);
        // Only a request that may have reached the server keeps its id for the retry.
        if (!e.isNetwork() && !code.contains(u"REGENERATION_SUBMIT_FAILED")) removeMatchingKeys(next.pendingRequestIds, actionKey);
        next.submitErrors.insert(actionKey, regenerationErrorMessage(e));
        if (code.contains(u"REGENERATION_NOT_SUPPORTED")) next.notSupported = true;
        // The guards above passed on the local summary, so such a refusal suggests that it is out
        // of date; the raised serial asks for the detail to be loaded again.
        if (code.contains(u"ACTION_NOT_FOUND") || isConcurrencyError(code) || isQuotaError(code)) ++next.refreshSerial;
    } catch (const std::exception& e) {
        // The pending request id is left in place here, so a retry sends the same one.
        logError(u"ActionRegeneration", u"submit", errorText(e));
        next.submitErrors.insert(actionKey, QStringLiteral("提交失败，请检查网络后重试"));
    }
    publish(std::move(next));
}

// A request already running is not aborted: its answer is still applied, but pollOnce then arms no
// timer.
void ActionRegenerationController::pause() {
    m_active = false;
    m_scheduler->cancel();
    if (!m_disposed) setPolling(false);
}

void ActionRegenerationController::resume() {
    if (m_disposed) return;
    m_active = true;
    ensurePolling(true);
}

void ActionRegenerationController::retryPolling() {
    if (m_disposed) return;
    m_backoff.reset();
    if (state().pollError) {
        ActionRegenerationState next = state();
        next.pollError.reset();
        publish(std::move(next));
    }
    ensurePolling(true);
}

// May run more than once, as the destructor calls it too. A running request is left to finish, and
// its coroutine returns at the m_disposed check.
void ActionRegenerationController::dispose() {
    m_disposed = true;
    m_scheduler->cancel();
}

namespace {
// Holds the scope's controllers, one per order id while somebody uses it.
class RegenerationControllers final : public QObject {
    Q_OBJECT
public:
    explicit RegenerationControllers(AppScope& scope) : QObject(&scope) {
        setObjectName(QStringLiteral("action_regeneration_controllers"));
    }
    Family<QString, ActionRegenerationController> family;
};
} // namespace

// The holder is created on first use as a child of the scope and is deleted with it. Only direct
// children are searched, so a holder deeper in the object tree is not taken for this scope's own.
std::shared_ptr<ActionRegenerationController> actionRegenerationControllerProvider(AppScope& scope, const QString& orderId) {
    auto* holder = scope.findChild<RegenerationControllers*>(QStringLiteral("action_regeneration_controllers"),
                                                            Qt::FindDirectChildrenOnly);
    if (!holder) holder = new RegenerationControllers(scope);
    return holder->family.get(orderId, [](const QString& id) {
        return std::make_shared<ActionRegenerationController>(id, petOrderService());
    });
}

} // namespace tamora

#include "action_regeneration_controller.moc"
