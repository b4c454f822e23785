#pragma once

#include <qcoro/qcorotask.h>

namespace tamora {

class AppScope;

// Clears the stored pet state of the signed-out account, then resets the in-memory state.
QCoro::Task<> clearAccountSession(AppScope& scope);
// After `accountId` signed in: the pet on the desktop, its stats and its level stay when they
// belong to that account, and also when no owner was recorded (a pet stored before owners were
// kept goes to the first account that signs in); another account's are cleared as by
// clearAccountSession. Then `accountId` is recorded as the owner of what is stored from now on.
QCoro::Task<> adoptSignedInAccount(AppScope& scope, QString accountId);
// Puts the default pet, default stats, initial standard leveling back and forgets the active
// order, payment session and wizard step. Writes nothing to storage; deletes the photo copies
// of a draft that was being made (not those of a pet already created).
void resetAccountRuntime(AppScope& scope);

} // namespace tamora
