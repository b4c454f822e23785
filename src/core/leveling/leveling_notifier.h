#pragma once

#include "base/notifier.h"
#include "base/serial_queue.h"
#include "data/models/leveling_state.h"

#include <optional>

namespace tamora {

class AppStateRepository;

// The pet's growth, always normalised for the version it holds. Growth is saved, in order, on
// every change, so a level earned survives a restart; `replace` and `setVersion` install a value
// that whoever installs the pet stores (or clears) itself.
class LevelingNotifier final : public StateNotifier<LevelingState> {
    Q_OBJECT
public:
    explicit LevelingNotifier(AppStateRepository* repository = nullptr,
                              std::optional<LevelingState> initialState = std::nullopt,
                              PetVersion version = PetVersion::standard, QObject* parent = nullptr);

    PetVersion version() const { return m_version; }
    void replace(const LevelingState& state, PetVersion version);
    void setVersion(PetVersion version);
    void addGrowth(qint64 points);

    SerialQueue& saveQueue() { return m_saves; }

private:
    AppStateRepository* m_repository;
    PetVersion m_version;
    SerialQueue m_saves;
};

} // namespace tamora
