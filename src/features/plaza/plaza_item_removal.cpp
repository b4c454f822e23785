/*
 * Passes the id to the scope's shared list controller, which ignores unknown ids.
 */
#include "features/plaza/plaza_item_removal.h"

#include "features/plaza/plaza_list_controller.h"

namespace tamora {

void removePlazaItem(AppScope& scope, const QString& plazaId) {
    plazaListControllerProvider(scope).removeItem(plazaId);
}

} // namespace tamora
