#pragma once

#include "core/app/app_mode.h"

#include <functional>

namespace tamora {

class AppScope;

// Seams to screens that are not built yet. Sign-in, home, the tray and the root view already
// call them at the right moments; each does nothing until its feature installs a handler.
// Re-reads the signed-in user's plaza claim status.
void refreshClaimStatus(AppScope& scope);
void setClaimStatusRefreshHandler(std::function<void(AppScope&)> handler);

// Asks the pet library page to open or reload: stores a new `petLibraryRequestProvider` value
// with this reason and the next serial.
void requestPetLibrary(AppScope& scope, PetLibraryEntryReason reason);

} // namespace tamora
