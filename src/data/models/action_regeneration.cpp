/*
 * Reads JSON about redone actions into tasks and a quota, and answers queries over them.
 * ActionRegenerationResult::fromAnswer() finds the task and the summary in a response and gives
 * each to its own fromJson(). The summary reads its lists through tasksOf(), which drops tasks
 * without ids, while the same defect in the answer's own task makes the whole parse fail.
 */
#include "data/models/action_regeneration.h"

#include "base/errors.h"
#include "data/models/cloud_json.h"

#include <algorithm>

namespace tamora {

namespace {
QList<ActionRegenerationTask> tasksOf(const Json* list) {
    QList<ActionRegenerationTask> tasks;
    if (!list || !list->is_array()) {
        return tasks;
    }
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        try {
            tasks.append(ActionRegenerationTask::fromJson(entry));
        } catch (const FormatException&) {
            // A task without its ids cannot be followed; the rest of the summary stands.
        }
    }
    return tasks;
}
} // namespace

ActionRegenerationTaskStatus actionRegenerationTaskStatusFromText(const std::optional<QString>& text) {
    using S = ActionRegenerationTaskStatus;
    if (!text) return S::unknown;
    const QString t = text->trimmed().toUpper();
    if (t == u"PENDING" || t == u"QUEUED") return S::pending;
    if (t == u"RUNNING" || t == u"PROCESSING") return S::running;
    if (t == u"RETRY" || t == u"RETRYING") return S::retry;
    if (t == u"SUCCEEDED" || t == u"SUCCESS" || t == u"COMPLETED" || t == u"DONE") return S::succeeded;
    if (t == u"FAILED" || t == u"ERROR") return S::failed;
    // Unrecognised text is kept apart from failure: isTerminal() is false for it, so such a task
    // does not count as finished.
    return S::unknown;
}

bool isTerminal(ActionRegenerationTaskStatus status) {
    return status == ActionRegenerationTaskStatus::succeeded || status == ActionRegenerationTaskStatus::failed;
}

QString canonicalRegenerationActionKey(const QString& key) {
    const QString k = key.trimmed().toLower();
    // The action table says "headpat" and "shake" where these tasks may say "pet_head" and
    // "handshake". Both sides of a comparison pass through here, so " Shake " matches "handshake".
    if (k == u"headpat") return QStringLiteral("pet_head");
    if (k == u"shake") return QStringLiteral("handshake");
    return k;
}

bool regenerationActionMatches(const QString& a, const QString& b) {
    return canonicalRegenerationActionKey(a) == canonicalRegenerationActionKey(b);
}

qint64 ActionRegenerationTask::time() const {
    // Values below 1 count as not set. With completedAt 0, updatedAt 500 and createdAt 400 the
    // time is 500.
    if (completedAt >= 1) return completedAt;
    if (updatedAt >= 1) return updatedAt;
    return createdAt;
}

ActionRegenerationTask ActionRegenerationTask::fromJson(const Json& object) {
    const auto id = firstTrimmedText(object, {"regenerationId", "taskId", "id", "_id"});
    const auto actionKey = firstTrimmedText(object, {"actionKey", "action", "key"});
    if (!id || !actionKey) throwFormatError(QStringLiteral("动作重做任务缺少 regenerationId 或 actionKey"));
    ActionRegenerationTask task;
    task.id = *id;
    task.actionKey = *actionKey;
    task.status = actionRegenerationTaskStatusFromText(firstTrimmedText(object, {"status"}));
    task.createdAt = intValue(member(object, "createdAt"));
    task.updatedAt = intValue(member(object, "updatedAt"));
    task.completedAt = firstIntValue(object, {"completedAt", "finishedAt"});
    return task;
}

QList<ActionRegenerationTask> ActionRegenerationSummary::allTasks() const {
    QList<ActionRegenerationTask> merged;
    auto add = [&merged](const ActionRegenerationTask& task) {
        auto same = std::find_if(merged.begin(), merged.end(),
                                 [&task](const ActionRegenerationTask& t) { return t.id == task.id; });
        if (same == merged.end()) {
            merged.append(task);
        } else {
            *same = task;
        }
    };
    // Recent tasks go in first so that an active entry with the same id overwrites the recent one
    // in its place. Recent A, B and active B, C give A, the active B, C.
    for (const ActionRegenerationTask& task : recentTasks) add(task);
    for (const ActionRegenerationTask& task : activeTasks) add(task);
    return merged;
}

std::optional<ActionRegenerationTask> ActionRegenerationSummary::latestSucceededForAction(const QString& actionKey) const {
    std::optional<ActionRegenerationTask> best;
    for (const ActionRegenerationTask& task : recentTasks) {
        if (task.status != ActionRegenerationTaskStatus::succeeded || !regenerationActionMatches(task.actionKey, actionKey)) {
            continue;
        }
        // On equal times the later entry in the list wins, because the comparison includes
        // equality.
        if (!best || task.time() >= best->time()) best = task;
    }
    return best;
}

ActionRegenerationSummary ActionRegenerationSummary::fromJson(const Json& object) {
    const qint64 limit = intValue(member(object, "limit"));
    const qint64 used = intValue(member(object, "used"));
    const qint64 inProgress = intValue(member(object, "inProgress"));
    const Json* remainingValue = member(object, "remaining");
    std::optional<qint64> remaining;
    // An explicit null is treated like a missing value, whereas a given 0 is kept and means
    // nothing is left.
    if (remainingValue && !remainingValue->is_null()) remaining = intValue(remainingValue);

    ActionRegenerationSummary s;
    s.activeTasks = tasksOf(member(object, "activeTasks"));
    s.recentTasks = tasksOf(member(object, "recentTasks"));
    // Without a usable flag, a positive limit is taken as eligibility.
    s.eligible = flagValue(member(object, "eligible")).value_or(limit > 0);

    // A negative limit without "remaining", or a negative cap, leaves no valid quota: read it as
    // none rather than failing the whole order or pet that carries it.
    if (!remaining) {
        if (limit < 0) {
            s.eligible = false;
            return s;
        }
        // The early return above also guarantees that the upper bound here is not below 0, as
        // std::clamp requires. Limit 5, used 2 and 1 in progress leave 2; with 6 used the result
        // is 0.
        remaining = std::clamp<qint64>(limit - used - inProgress, 0, limit);
    }
    // A positive limit caps the given remainder: limit 3 with remaining 7 yields 3. Without one
    // the remainder is its own cap, so limit 0 with remaining 7 yields 7, and remaining -1 ends in
    // the branch below.
    const qint64 cap = limit >= 1 ? limit : *remaining;
    if (cap < 0) {
        s.eligible = false;
        return s;
    }
    s.remaining = std::clamp<qint64>(*remaining, 0, cap);
    return s;
}

ActionRegenerationResult ActionRegenerationResult::fromAnswer(const Json& body) {
    const Json& payload = payloadOf(body);
    const Json* task = firstObject(payload, {"task", "regenerationTask"});
    // The payload may itself be the task, with its fields at the top level; regenerationId is what
    // marks it as one.
    if (!task && member(payload, "regenerationId")) task = &payload;
    const Json* summary = firstObject(payload, {"regeneration"});
    // The summary may also stand beside the payload, in the outer body.
    if (!summary) summary = firstObject(body, {"regeneration"});
    if (!task || !summary) throwFormatError(QStringLiteral("动作重做响应缺少 task 或 regeneration"));
    return ActionRegenerationResult{ActionRegenerationTask::fromJson(*task), ActionRegenerationSummary::fromJson(*summary)};
}

} // namespace tamora
