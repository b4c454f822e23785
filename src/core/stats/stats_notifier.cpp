/*
 * Rolls random gains for the pet's stats and turns each change into a published and stored value.
 * Interacting and feeding roll a gain, apply it with a clamp and hand the result to commit(),
 * while recordInteraction() passes the current stats on with no gain. commit() then updates the
 * day counter and start time, publishes the state and queues the save.
 */
#include "core/stats/stats_notifier.h"

#include "base/clock.h"
#include "base/log.h"
#include "core/persistence/app_state_repository.h"
#include "core/stats/stats_engine.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tamora {

namespace StatsEngine {
int rollInteractionGain(std::mt19937& random) {
    return std::uniform_int_distribution<int>(0, 5)(random) + 5;
}
PetStats applyInteraction(const PetStats& stats, int gain) {
    // Intimacy stays within 0..100: 97 plus a gain of 8 is 105 and is stored as 100.
    return stats.copyWith({.intimacy = std::clamp<qint64>(stats.intimacy + gain, 0, 100)});
}
int rollFeedGain(std::mt19937& random) {
    return std::uniform_int_distribution<int>(0, 5)(random) + 10;
}
PetStats applyFeed(const PetStats& stats, int gain) {
    return stats.copyWith({.satiety = std::clamp<qint64>(stats.satiety + gain, 0, 100)});
}
} // namespace StatsEngine

StatsNotifier::StatsNotifier(AppStateRepository* repository, PetStats initialStats, QObject* parent)
    : StateNotifier<PetStats>(std::move(initialStats), parent), m_repository(repository),
      m_random(QRandomGenerator::global()->generate()),
      m_saves([](const QString& error) { logError(u"StatsNotifier", u"save", error); }) {}

void StatsNotifier::interact() {
    commit(StatsEngine::applyInteraction(state(), StatsEngine::rollInteractionGain(m_random)));
}

void StatsNotifier::feed() {
    commit(StatsEngine::applyFeed(state(), StatsEngine::rollFeedGain(m_random)));
}

void StatsNotifier::recordInteraction() {
    commit(state());
}

void StatsNotifier::commit(const PetStats& stats) {
    const qint64 now = appClock().nowMs();
    const qint64 dayKey = localMidnightMs(now);
    // A count belongs to one local day; the first commit after midnight finds another key and
    // restarts at 1.
    const qint64 count = dayKey == stats.interactionDay ? stats.todayInteractions + 1 : 1;
    const qint64 startedAt = stats.companionStartedAt < 1 ? now : stats.companionStartedAt;
    const PetStats next =
        stats.copyWith({.companionStartedAt = startedAt, .interactionDay = dayKey, .todayInteractions = count});
    setState(next);
    if (!m_repository) {
        return;
    }
    AppStateRepository* repository = m_repository;
    // The task owns a copy of next, so a later commit cannot alter what this save writes.
    m_saves.enqueue([repository, next]() { return repository->saveStats(next); });
}

} // namespace tamora
