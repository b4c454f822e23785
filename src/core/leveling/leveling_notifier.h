#pragma once

#include "base/notifier.h"
#include "data/models/leveling_state.h"

#include <optional>

namespace tamora {

// The pet's growth, always normalised for the version it holds. Not persisted by itself: the
// state reaches storage when a pet is installed.
class LevelingNotifier final : public StateNotifier<LevelingState> {
    Q_OBJECT
public:
    explicit LevelingNotifier(std::optional<LevelingState> initialState = std::nullopt,
                              PetVersion version = PetVersion::standard, QObject* parent = nullptr);

    PetVersion version() const { return m_version; }
    void replace(const LevelingState& state, PetVersion version);
    void setVersion(PetVersion version);
    void addGrowth(qint64 points);

private:
    PetVersion m_version;
};

} // namespace tamora
