#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <random>

namespace tamora {

class AppScope;
class CurrentActionNotifier;
struct ActionAnimation;

struct SpecialActionTimings {
    int giantMs = 120'000;
    int hopMs = 500;
    int inWindowMs = 3'000;
};

// The pet grows over the whole primary work area for two minutes, then lands where it stood.
class GiantAction final : public QObject {
    Q_OBJECT
public:
    explicit GiantAction(int durationMs = SpecialActionTimings{}.giantMs, QObject* parent = nullptr);
    void run();
    void dispose();
    bool running() const { return m_running; }
    bool temporaryBounds() const { return m_temporaryBounds; }

private:
    void restore();

    bool m_running = false;
    bool m_temporaryBounds = false;
    QTimer m_restoreTimer;
};

// The pet window hops around ("parkour"), runs off to an edge ("runaway") or hides behind a
// corner ("peek") of the primary work area. The position is not saved: the next drag or walk
// saves wherever the pet then is. A peeking pet comes back to where it stood when its clip ends
// (the current action stops being "peek").
class RoamAction final : public QObject {
    Q_OBJECT
public:
    explicit RoamAction(std::mt19937 random = std::mt19937(std::random_device{}()),
                        int hopMs = SpecialActionTimings{}.hopMs, QObject* parent = nullptr);
    QCoro::Task<> run(QString key);
    void dispose() { m_running = false; }
    bool running() const { return m_running; }
    // The current action, watched to bring a peeking pet back.
    void setCurrentAction(CurrentActionNotifier* current);

private:
    void returnAfterPeek(const QRectF& home, const QRectF& placed);

    QPointer<CurrentActionNotifier> m_currentAction;
    QMetaObject::Connection m_peekReturn;
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random); }
    int corner() { return std::uniform_int_distribution<int>(0, 3)(m_random); }

    bool m_running = false;
    std::mt19937 m_random;
    int m_hopMs;
};

// Shows an effect drawn inside the pet window ("mischief", "eat_icon") for three seconds.
class InWindowAction final {
public:
    explicit InWindowAction(int durationMs = SpecialActionTimings{}.inWindowMs) : m_durationMs(durationMs) {}
    void run(const QString& key, AppScope& scope);

private:
    int m_durationMs;
};

// Runs the desktop effect of a special action while its clip plays. One per pet sprite.
class SpecialActionController final : public QObject {
    Q_OBJECT
public:
    explicit SpecialActionController(std::mt19937 random = std::mt19937(std::random_device{}()),
                                     SpecialActionTimings timings = {}, QObject* parent = nullptr);

    // Runs the effect after the current frame has been drawn.
    void trigger(const ActionAnimation& action, AppScope& scope);
    void trigger(const QString& key, AppScope& scope);
    void dispose();

    GiantAction& giant() { return m_giant; }
    RoamAction& roam() { return m_roam; }

private:
    void dispatch(const QString& key, AppScope& scope);

    GiantAction m_giant;
    RoamAction m_roam;
    InWindowAction m_inWindow;
    bool m_disposed = false;
};

} // namespace tamora
