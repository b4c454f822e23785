/*
 * Derives level and unlocked actions from the growth total and publishes them as one state.
 * Gaining growth also queues a save, while replacing the state or changing the version only
 * normalises it again.
 */
#include "core/leveling/leveling_notifier.h"

#include "base/log.h"
#include "core/persistence/app_state_repository.h"
#include "data/models/leveling_rules.h"

namespace tamora {

LevelingNotifier::LevelingNotifier(AppStateRepository* repository, std::optional<LevelingState> initialState,
                                   PetVersion version, QObject* parent)
    : StateNotifier<LevelingState>(initialState ? initialState->normalizedFor(version)
                                                : LevelingState::initial(version),
                                   parent),
      m_repository(repository), m_version(version),
      m_saves([](const QString& error) { logError(u"LevelingNotifier", u"save", error); }) {}

void LevelingNotifier::replace(const LevelingState& state, PetVersion version) {
    m_version = version;
    setState(state.normalizedFor(version));
}

void LevelingNotifier::setVersion(PetVersion version) {
    m_version = version;
    setState(state().normalizedFor(version));
}

void LevelingNotifier::addGrowth(qint64 points) {
    // Zero and negative amounts change nothing and queue no save.
    if (points <= 0) {
        return;
    }
    LevelingState next;
    next.growthPoints = state().growthPoints + points;
    // Computed from the new total, not counted up from the old level, so one large gain can cross
    // several levels.
    next.level = levelForPoints(next.growthPoints);
    next.unlockedActions = availableActions(m_version, next.level);
    setState(next);
    if (!m_repository) {
        return;
    }
    AppStateRepository* repository = m_repository;
    // Captures a copy of the state, so each queued save writes its own value even if growth has
    // moved on. The repository must outlive the queue.
    m_saves.enqueue([repository, next]() { return repository->saveLeveling(next); });
}

} // namespace tamora
