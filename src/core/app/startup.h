#pragma once

#include "core/app/app_scope.h"

#include <qcoro/qcorotask.h>

namespace tamora {

class AppStateRepository;

// What storage decides before the first frame: the scale and, when a pet is stored, the pet
// with its stats and leveling (which makes the app start as the desktop pet).
QCoro::Task<AppScopeOverrides> loadStartupOverrides(AppStateRepository& repository);

} // namespace tamora
