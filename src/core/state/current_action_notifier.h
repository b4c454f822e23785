#pragma once

#include "base/notifier.h"
#include "data/assets/action_animations.h"

#include <optional>

namespace tamora {

enum class SleepPlaybackPhase { inactive, firstHalf, pausedAtHalf, secondHalf };

// Where the two-half sleep clip stands: falling asleep, held asleep at the half, waking.
class SleepPlaybackNotifier final : public StateNotifier<SleepPlaybackPhase> {
    Q_OBJECT
public:
    explicit SleepPlaybackNotifier(QObject* parent = nullptr)
        : StateNotifier<SleepPlaybackPhase>(SleepPlaybackPhase::inactive, parent) {}

    void start() { setState(SleepPlaybackPhase::firstHalf); }
    void reachedHalf();
    void requestCompletion();
    void reset() { setState(SleepPlaybackPhase::inactive); }
};

// The one action the pet plays now. One-shot actions return to idle when their clip ends; a
// request made while the pet sleeps waits until the waking half has played.
class CurrentActionNotifier final : public StateNotifier<ActionAnimation> {
    Q_OBJECT
public:
    explicit CurrentActionNotifier(SleepPlaybackNotifier& sleep, QObject* parent = nullptr);

    void setAction(const ActionAnimation& action);
    void resetToIdle() { setAction(ActionAnimations::idle()); }
    void finishOneShot(const QString& key);
    void sleepReachedHalf() { m_sleep.reachedHalf(); }
    void finishSleep();
    void resetForPetChange();

    const std::optional<ActionAnimation>& pendingAction() const { return m_pending; }

private:
    SleepPlaybackNotifier& m_sleep;
    std::optional<ActionAnimation> m_pending;
};

} // namespace tamora
