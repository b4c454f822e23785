/*
 * Stores what a screen needs before entering its mode, so a listener to the mode change finds the
 * matching request already in place.
 */
#include "core/app/navigation.h"

#include "core/app/app_scope.h"

namespace tamora {

void markAuthSessionChanged(AppScope& scope) {
    auto& revision = scope.authSessionRevisionProvider();
    // Counting up makes each sign-in or sign-out a new value.
    revision.set(revision.state() + 1);
}

void openHome(AppScope& scope, HomeTab tab) {
    scope.homeTabProvider().set(tab);
    scope.appModeProvider().enterHomeMode();
}

void showLogin(AppScope& scope, LoginDestination destination, HomeTab returnTab, std::optional<QString> plazaId) {
    scope.loginRequestProvider().set(LoginRequest{destination, returnTab, plazaId});
    // Without an id the previously opened plaza item stays stored.
    if (plazaId) {
        scope.plazaDetailIdProvider().set(plazaId);
    }
    scope.appModeProvider().enterAuthMode();
}

void openPlazaDetail(AppScope& scope, const QString& id) {
    scope.plazaDetailIdProvider().set(id);
    scope.appModeProvider().enterPlazaDetailMode();
}

void openPetDetail(AppScope& scope, const SelectedPetRef& pet) {
    scope.petDetailRequestProvider().set(PetDetailRequest{pet, PetDetailOrigin::my});
    scope.appModeProvider().enterPetDetailMode();
}

} // namespace tamora
