#pragma once

#include "base/notifier.h"
#include "base/serial_queue.h"
#include "data/models/pet_stats.h"

#include <random>

namespace tamora {

class AppStateRepository;

// The pet's stats. Interactions raise them and are counted per local day; every committed value
// is saved, in order, so the last stored value is the last committed one.
class StatsNotifier final : public StateNotifier<PetStats> {
    Q_OBJECT
public:
    explicit StatsNotifier(AppStateRepository* repository, PetStats initialStats = PetStats::defaults(),
                           QObject* parent = nullptr);

    void interact();
    void feed();
    void recordInteraction();
    // Installs a whole new value (account reset, activation of a pet). Not counted, not saved.
    void replace(PetStats stats) { setState(std::move(stats)); }

    void setRandomForTesting(std::mt19937 random) { m_random = random; }
    SerialQueue& saveQueue() { return m_saves; }

private:
    void commit(const PetStats& stats);

    AppStateRepository* m_repository;
    std::mt19937 m_random;
    SerialQueue m_saves;
};

} // namespace tamora
