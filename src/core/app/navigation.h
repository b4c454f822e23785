#pragma once

#include "core/app/app_mode.h"

#include <optional>

namespace tamora {

class AppScope;

// Helpers that set a few request values together with the mode; every screen navigates through them.
void markAuthSessionChanged(AppScope& scope);
void openHome(AppScope& scope, HomeTab tab);
void showLogin(AppScope& scope, LoginDestination destination, HomeTab returnTab,
               std::optional<QString> plazaId = std::nullopt);
void openPlazaDetail(AppScope& scope, const QString& id);
void openPetDetail(AppScope& scope, const SelectedPetRef& pet);

} // namespace tamora
