#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace tamora {

class AppScope;

// Each time the app becomes active again, refreshes the plaza claim status when signed in.
class LifecycleRefresh final : public QObject {
    Q_OBJECT
public:
    explicit LifecycleRefresh(AppScope& scope, QObject* parent = nullptr);

    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    QCoro::Task<> refreshIfSignedIn();

    AppScope& m_scope;
    Qt::ApplicationState m_last;
};

} // namespace tamora
