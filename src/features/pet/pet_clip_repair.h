#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace tamora {

class AppScope;
class PetActivationCoordinator;

// Gives the pet on the desktop its clips back when they are lost or damaged on disk: every clip
// is checked at start, and a clip that fails to play is checked when it does; broken ones are
// fetched again from the pet's detail (PetActivationCoordinator::restoreClips). A round that
// fails is tried again after 30 s, doubling up to 10 min, and at once after a sign-in (signed
// out it waits for one). A clip fetched again that still fails is left alone for 10 min.
class PetClipRepair final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFirstRetry{30'000};
    static constexpr std::chrono::milliseconds kLastRetry{600'000};

    PetClipRepair(AppScope& scope, PetActivationCoordinator& coordinator, QObject* parent = nullptr);

    // Checks every clip (no path) or the clip at `failedPath`, once the round running ends.
    void check(const QString& failedPath = {});

Q_SIGNALS:
    // A round ended: `replaced` are the clips fetched again, `ok` false when it failed.
    void roundFinished(const QStringList& replaced, bool ok);

private:
    QCoro::Task<> run();

    AppScope& m_scope;
    PetActivationCoordinator& m_coordinator;
    // What the next round looks at: every clip, or these paths.
    bool m_checkAll = false;
    QSet<QString> m_failed;
    bool m_running = false;
    bool m_owed = false;
    QTimer m_retry;
    std::chrono::milliseconds m_backoff = kFirstRetry;
    // Paths a round looked at after they failed, and when (epoch ms).
    QHash<QString, qint64> m_handled;
};

} // namespace tamora
