#include "core/leveling/leveling_notifier.h"

#include "data/models/leveling_rules.h"

namespace tamora {

LevelingNotifier::LevelingNotifier(std::optional<LevelingState> initialState, PetVersion version, QObject* parent)
    : StateNotifier<LevelingState>(initialState ? initialState->normalizedFor(version)
                                                : LevelingState::initial(version),
                                   parent),
      m_version(version) {}

void LevelingNotifier::replace(const LevelingState& state, PetVersion version) {
    m_version = version;
    setState(state.normalizedFor(version));
}

void LevelingNotifier::setVersion(PetVersion version) {
    m_version = version;
    setState(state().normalizedFor(version));
}

void LevelingNotifier::addGrowth(qint64 points) {
    if (points <= 0) {
        return;
    }
    LevelingState next;
    next.growthPoints = state().growthPoints + points;
    next.level = levelForPoints(next.growthPoints);
    next.unlockedActions = availableActions(m_version, next.level);
    setState(std::move(next));
}

} // namespace tamora
