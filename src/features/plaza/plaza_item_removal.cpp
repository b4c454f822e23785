#include "features/plaza/plaza_item_removal.h"

namespace tamora {

namespace {
std::function<void(AppScope&, const QString&)>& removalHandler() {
    static std::function<void(AppScope&, const QString&)> handler;
    return handler;
}
} // namespace

void removePlazaItem(AppScope& scope, const QString& plazaId) {
    if (removalHandler()) removalHandler()(scope, plazaId);
}

void setPlazaItemRemovalHandler(std::function<void(AppScope&, const QString&)> handler) {
    removalHandler() = std::move(handler);
}

} // namespace tamora
