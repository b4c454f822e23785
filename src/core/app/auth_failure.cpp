/*
 * Reacts to a refused login by clearing the session, announcing the change and choosing the next
 * screen, and registers that reaction with the shared cloud client.
 */
#include "core/app/auth_failure.h"

#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/navigation.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/network/uni_cloud_client.h"

#include <QPointer>

namespace tamora {

QCoro::Task<> handleAuthFailure(AppScope& scope) {
    // Mode, item and tab are copied before the await, since other code can change them while the
    // session is being cleared.
    const AppMode mode = scope.appModeProvider().state();
    const std::optional<QString> plazaId = scope.plazaDetailIdProvider().state();
    const HomeTab tab = scope.homeTabProvider().state();
    QPointer<AppScope> guard(&scope);
    try {
        co_await clearAccountSession(scope);
    } catch (const std::exception& e) {
        // A failed clear is only logged, so the user still leaves the signed-in screens.
        logError(u"TamoraApp", u"clearAccountSession", errorText(e));
    }
    if (!guard) co_return;
    markAuthSessionChanged(scope);
    if (mode == AppMode::plazaDetail && plazaId && !plazaId->isEmpty()) {
        showLogin(scope, LoginDestination::plazaDetail, HomeTab::plaza, plazaId);
        co_return;
    }
    scope.loginRequestProvider().set(std::nullopt);
    // The tab is kept only if home was already showing; from any other mode the plaza tab opens.
    openHome(scope, mode == AppMode::home ? tab : HomeTab::plaza);
}

void installAuthFailureHandler(AppScope& scope, QObject* owner) {
    QPointer<AppScope> scopeGuard(&scope);
    QPointer<QObject> ownerGuard(owner);
    UniCloudClient::instance().setOnAuthFailure([scopeGuard, ownerGuard](const ApiException&) {
        if (scopeGuard && ownerGuard) handleAuthFailure(*scopeGuard);
    });
}

} // namespace tamora
