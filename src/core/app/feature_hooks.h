#pragma once

#include <functional>

namespace tamora {

class AppScope;

enum class PetLibraryRequestReason { browse, postAuth };

// Seams to screens that are not built yet. Sign-in, home, the tray and the root view already
// call them at the right moments; each does nothing until its feature installs a handler.
// Re-reads the signed-in user's plaza claim status.
void refreshClaimStatus(AppScope& scope);
// Asks the pet library page to (re)load.
void requestPetLibrary(AppScope& scope, PetLibraryRequestReason reason);

void setClaimStatusRefreshHandler(std::function<void(AppScope&)> handler);
void setPetLibraryRequestHandler(std::function<void(AppScope&, PetLibraryRequestReason)> handler);

} // namespace tamora
