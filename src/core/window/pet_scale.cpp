/*
 * Rounds scales to steps of 5 and queues a save for each change that setState accepts.
 */
#include "core/window/pet_scale.h"

#include "base/log.h"
#include "core/persistence/app_state_repository.h"

#include <algorithm>
#include <cstdlib>

namespace tamora {

int normalizePetScalePercent(qint64 percent) {
    // Integer rounding of percent / 5, halves away from zero, without floating point.
    const qint64 p = std::clamp<qint64>(percent, -1'000'000'000, 1'000'000'000);
    // 127 gives (254 + 5) / 10 = 25 steps, so 125; 128 gives 261 / 10 = 26, so 130. The clamp
    // above keeps the doubling from overflowing.
    const qint64 magnitude = (std::llabs(p) * 2 + 5) / 10;
    const qint64 steps = p < 0 ? -magnitude : magnitude;
    const qint64 clampedSteps = std::clamp<qint64>(steps, kMinPetScalePercent / 5, kMaxPetScalePercent / 5);
    return static_cast<int>(clampedSteps * 5);
}

PetScaleNotifier::PetScaleNotifier(AppStateRepository* repository, int initialScalePercent, QObject* parent)
    : StateNotifier<int>(normalizePetScalePercent(initialScalePercent), parent), m_repository(repository),
      m_saves([](const QString& error) { logError(u"PetScaleNotifier", u"save", error); }) {}

void PetScaleNotifier::setScalePercent(int percent) {
    const int normalized = normalizePetScalePercent(percent);
    // Without a repository the state still changes, but nothing is saved.
    if (!setState(normalized) || !m_repository) {
        return;
    }
    // The task holds its own copy of the percent, so a later change cannot alter what this save
    // writes.
    AppStateRepository* repository = m_repository;
    m_saves.enqueue([repository, normalized]() { return repository->savePetScalePercent(normalized); });
}

} // namespace tamora
