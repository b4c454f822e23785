#include "core/app/feature_hooks.h"

namespace tamora {

namespace {
std::function<void(AppScope&)>& claimStatusHandler() {
    static std::function<void(AppScope&)> handler;
    return handler;
}
std::function<void(AppScope&, PetLibraryRequestReason)>& petLibraryHandler() {
    static std::function<void(AppScope&, PetLibraryRequestReason)> handler;
    return handler;
}
} // namespace

void refreshClaimStatus(AppScope& scope) {
    if (claimStatusHandler()) claimStatusHandler()(scope);
}

void requestPetLibrary(AppScope& scope, PetLibraryRequestReason reason) {
    if (petLibraryHandler()) petLibraryHandler()(scope, reason);
}

void setClaimStatusRefreshHandler(std::function<void(AppScope&)> handler) {
    claimStatusHandler() = std::move(handler);
}

void setPetLibraryRequestHandler(std::function<void(AppScope&, PetLibraryRequestReason)> handler) {
    petLibraryHandler() = std::move(handler);
}

} // namespace tamora
