/*
 * Keeps one process-wide claim status handler that features can install, and turns library
 * requests into numbered values in the scope.
 */
#include "core/app/feature_hooks.h"

#include "core/app/app_scope.h"

namespace tamora {

namespace {
std::function<void(AppScope&)>& claimStatusHandler() {
    static std::function<void(AppScope&)> handler;
    return handler;
}
} // namespace

void refreshClaimStatus(AppScope& scope) {
    if (claimStatusHandler()) claimStatusHandler()(scope);
}

void setClaimStatusRefreshHandler(std::function<void(AppScope&)> handler) {
    claimStatusHandler() = std::move(handler);
}

void requestPetLibrary(AppScope& scope, PetLibraryEntryReason reason) {
    StateValue<PetLibraryRequest>& request = scope.petLibraryRequestProvider();
    // Asking twice with the same reason gives serials 1 and 2, so the two requests still compare
    // as different.
    request.set(PetLibraryRequest{reason, request.state().serial + 1});
}

} // namespace tamora
