#pragma once

#include "base/notifier.h"
#include "base/serial_queue.h"

namespace tamora {

class AppStateRepository;

inline constexpr int kDefaultPetScalePercent = 100;
inline constexpr int kMinPetScalePercent = 25;
inline constexpr int kMaxPetScalePercent = 300;

// Nearest multiple of 5 (halves away from zero), clamped to 25..300.
int normalizePetScalePercent(qint64 percent);

// The pet's scale in percent, always normalised; every change is saved, strictly in order.
class PetScaleNotifier final : public StateNotifier<int> {
    Q_OBJECT
public:
    explicit PetScaleNotifier(AppStateRepository* repository, int initialScalePercent = kDefaultPetScalePercent,
                              QObject* parent = nullptr);

    void setScalePercent(int percent);
    void zoomIn() { setScalePercent(state() + 5); }
    void zoomOut() { setScalePercent(state() - 5); }
    void reset() { setScalePercent(kDefaultPetScalePercent); }
    bool canZoomIn() const { return state() < kMaxPetScalePercent; }
    bool canZoomOut() const { return state() > kMinPetScalePercent; }

    SerialQueue& saveQueue() { return m_saves; }

private:
    AppStateRepository* m_repository;
    SerialQueue m_saves;
};

} // namespace tamora
