/*
 * Runs clip repairs one round at a time. Reports of failed clips and the full check only fill
 * m_failed and m_checkAll, and the loop in run() empties them through the coordinator. A failed
 * round puts its work back and ends the loop, which leaves the restart to the retry timer, or to a
 * session change that also cancels that timer.
 */
#include "features/pet/pet_clip_repair.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/network/api_exception.h"
#include "features/pet/pet_activation.h"

#include <QPointer>

#include <algorithm>

namespace tamora {

namespace {
constexpr qint64 kLeaveAloneMs = 600'000;
} // namespace

PetClipRepair::PetClipRepair(AppScope& scope, PetActivationCoordinator& coordinator, QObject* parent)
    : QObject(parent), m_scope(scope), m_coordinator(coordinator) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_running) run();
    });
    connect(&scope, &AppScope::petClipFailed, this, [this](const QString& path) { check(path); });
    connect(&scope, &AppScope::authSessionChanged, this, [this] {
        if (!m_owed) return;
        m_retry.stop();
        if (!m_running) run();
    });
    // At start, once the event loop runs.
    QTimer::singleShot(0, this, [this] { check(); });
}

void PetClipRepair::check(const QString& failedPath) {
    if (failedPath.isEmpty()) {
        m_checkAll = true;
    } else {
        const auto it = m_handled.constFind(failedPath);
        // Handled at 0 s, a path reported again at 599 s is dropped and one reported at 600 s goes
        // through, so a clip that is whole but will not play can't cause fetch after fetch.
        if (it != m_handled.constEnd() && appClock().nowMs() - *it < kLeaveAloneMs) return;
        m_failed.insert(failedPath);
    }
    if (m_running || m_retry.isActive()) return; // the round running or the retry takes it
    run();
}

QCoro::Task<> PetClipRepair::run() {
    // The object can be destroyed while the coroutine is suspended or by a slot of roundFinished,
    // so members are touched after either one only once self is checked.
    QPointer<PetClipRepair> self(this);
    m_running = true;
    while (m_checkAll || !m_failed.isEmpty()) {
        // Clips that failed to play first: they need the detail anyway.
        const bool all = m_failed.isEmpty();
        QSet<QString> failed;
        if (all) {
            m_checkAll = false;
        } else {
            // The swap leaves m_failed empty, so paths reported during the wait collect for the
            // next round.
            failed.swap(m_failed);
        }
        QStringList replaced;
        bool ok = false;
        bool signedOut = false;
        QString error;
        try {
            replaced = co_await m_coordinator.restoreClips(failed);
            ok = true;
        } catch (const AuthRequiredException&) {
            signedOut = true;
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        if (!self) co_return;
        if (ok) {
            m_owed = false;
            m_backoff = kFirstRetry;
            const qint64 now = appClock().nowMs();
            for (const QString& path : failed) m_handled.insert(path, now);
            for (const QString& path : replaced) {
                m_handled.insert(path, now);
                m_failed.remove(path); // reported while it was being fetched
            }
        } else {
            // Tried again later, as it was.
            m_owed = true;
            if (all) m_checkAll = true;
            m_failed.unite(failed);
            if (signedOut) {
                debugLog(QStringLiteral("[PetClipRepair] signed out: the clips are fetched again after the next sign-in"));
            } else {
                logError(u"PetClipRepair", u"restore", error);
                m_retry.start(m_backoff);
                // Successive failures wait 30, 60, 120, 240, 480 and then 600 s; a round that
                // succeeds goes back to 30 s.
                m_backoff = std::min(m_backoff * 2, kLastRetry);
            }
        }
        Q_EMIT roundFinished(replaced, ok);
        if (!self || !ok) break;
    }
    if (self) m_running = false;
}

} // namespace tamora
