#pragma once

#include "base/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamora {

enum class ActionRegenerationTaskStatus { pending, running, retry, succeeded, failed, unknown };

// Trimmed, any case: "PENDING"/"QUEUED", "RUNNING"/"PROCESSING", "RETRY"/"RETRYING",
// "SUCCEEDED"/"SUCCESS"/"COMPLETED"/"DONE", "FAILED"/"ERROR"; anything else is `unknown`.
ActionRegenerationTaskStatus actionRegenerationTaskStatusFromText(const std::optional<QString>& text);
// succeeded and failed end a task.
bool isTerminal(ActionRegenerationTaskStatus status);

// The key by which the app's action keys and the server's are compared: trimmed, lower case,
// "headpat" read as "pet_head" and "shake" as "handshake".
QString canonicalRegenerationActionKey(const QString& key);
bool regenerationActionMatches(const QString& a, const QString& b);

// One regeneration job of a single action.
struct ActionRegenerationTask {
    QString id;
    QString actionKey;
    ActionRegenerationTaskStatus status = ActionRegenerationTaskStatus::unknown;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    qint64 completedAt = 0;

    bool isTerminal() const { return tamora::isTerminal(status); }
    // completedAt, else updatedAt, else createdAt (each when at least 1).
    qint64 time() const;

    // Throws FormatException("动作重做任务缺少 regenerationId 或 actionKey") without either.
    static ActionRegenerationTask fromJson(const Json& object);
    bool operator==(const ActionRegenerationTask&) const = default;
};

// The regeneration quota and tasks of one order.
struct ActionRegenerationSummary {
    bool eligible = false;
    qint64 remaining = 0;
    QList<ActionRegenerationTask> activeTasks;
    QList<ActionRegenerationTask> recentTasks;

    // Recent then active tasks, one per id (an active task replaces the recent one in its place).
    QList<ActionRegenerationTask> allTasks() const;
    // The recent succeeded task of this action with the latest time; on a tie the later one.
    std::optional<ActionRegenerationTask> latestSucceededForAction(const QString& actionKey) const;

    // Never throws for odd numbers: a quota without a valid range reads as no quota.
    static ActionRegenerationSummary fromJson(const Json& object);
    bool operator==(const ActionRegenerationSummary&) const = default;
};

// The answer to a regeneration request.
struct ActionRegenerationResult {
    ActionRegenerationTask task;
    ActionRegenerationSummary summary;

    // Throws FormatException("动作重做响应缺少 task 或 regeneration") without either.
    static ActionRegenerationResult fromAnswer(const Json& body);
    bool operator==(const ActionRegenerationResult&) const = default;
};

} // namespace tamora
