/*
 * Watches for the application becoming active and then refreshes the claim status if the user is
 * signed in.
 */
#include "core/app/lifecycle_refresh.h"

#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"

#include <QGuiApplication>
#include <QPointer>

namespace tamora {

LifecycleRefresh::LifecycleRefresh(AppScope& scope, QObject* parent)
    : QObject(parent), m_scope(scope), m_last(QGuiApplication::applicationState()) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &LifecycleRefresh::onApplicationStateChanged);
    }
}

void LifecycleRefresh::onApplicationStateChanged(Qt::ApplicationState state) {
    // Inactive to active counts as a return; active to active does not.
    const bool resumed = state == Qt::ApplicationActive && m_last != Qt::ApplicationActive;
    m_last = state;
    if (resumed) refreshIfSignedIn();
}

QCoro::Task<> LifecycleRefresh::refreshIfSignedIn() {
    QPointer<LifecycleRefresh> self(this);
    bool signedIn = false;
    try {
        signedIn = co_await m_scope.isSignedInProvider().value();
    } catch (...) {
        // If the signed-in state cannot be read, this refresh is skipped.
        co_return;
    }
    // self is tested first because m_scope belongs to this object, which may be gone after the
    // await.
    if (self && signedIn) refreshClaimStatus(m_scope);
}

} // namespace tamora
