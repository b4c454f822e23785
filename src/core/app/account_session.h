#pragma once

#include <qcoro/qcorotask.h>

namespace tamora {

class AppScope;

// Clears the stored pet state of the signed-out account, then resets the in-memory state.
QCoro::Task<> clearAccountSession(AppScope& scope);
// Puts the default pet, default stats, initial standard leveling back and forgets the active
// order, payment session and wizard step. Writes nothing to storage; deletes the photo copies
// of a draft that was being made (not those of a pet already created).
void resetAccountRuntime(AppScope& scope);

} // namespace tamora
