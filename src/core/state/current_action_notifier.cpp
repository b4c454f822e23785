/*
 * Decides which action plays, with sleep as the special case: while its clip runs, other requests
 * wait in m_pending and push it into the waking half, and finishSleep() then releases the last
 * one.
 */
#include "core/state/current_action_notifier.h"

namespace tamora {

void SleepPlaybackNotifier::reachedHalf() {
    // A wake request in the first half skips the pause, so a later call here does nothing.
    if (state() == SleepPlaybackPhase::firstHalf) {
        setState(SleepPlaybackPhase::pausedAtHalf);
    }
}

void SleepPlaybackNotifier::requestCompletion() {
    if (state() == SleepPlaybackPhase::firstHalf || state() == SleepPlaybackPhase::pausedAtHalf) {
        setState(SleepPlaybackPhase::secondHalf);
    }
}

CurrentActionNotifier::CurrentActionNotifier(SleepPlaybackNotifier& sleep, QObject* parent)
    : StateNotifier<ActionAnimation>(ActionAnimations::idle(), parent), m_sleep(sleep) {}

void CurrentActionNotifier::setAction(const ActionAnimation& action) {
    const QString current = state().key();
    const QString requested = action.key();
    if (current == u"sleep" && m_sleep.state() != SleepPlaybackPhase::inactive) {
        if (requested != u"sleep") {
            // The latest request wins: eat, then play, leaves play.
            m_pending = action;
            m_sleep.requestCompletion();
        }
        return;
    }
    m_pending.reset();
    if (requested == u"sleep") {
        setState(action);
        m_sleep.start();
        return;
    }
    m_sleep.reset();
    setState(action);
}

void CurrentActionNotifier::finishOneShot(const QString& key) {
    // A late end of an earlier clip must not stop the current action.
    if (state().key() == key) {
        resetToIdle();
    }
}

void CurrentActionNotifier::finishSleep() {
    if (state().key() != u"sleep" || m_sleep.state() != SleepPlaybackPhase::secondHalf) {
        return;
    }
    const ActionAnimation next = m_pending.value_or(ActionAnimations::idle());
    m_pending.reset();
    m_sleep.reset();
    setState(next);
}

void CurrentActionNotifier::resetForPetChange() {
    // setAction() would hold idle back until the waking half has played.
    m_pending.reset();
    m_sleep.reset();
    setState(ActionAnimations::idle());
}

} // namespace tamora
