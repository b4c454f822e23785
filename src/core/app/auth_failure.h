#pragma once

#include <qcoro/qcorotask.h>

class QObject;

namespace tamora {

class AppScope;

// What the app does when the cloud reports an expired or refused login: clear the account
// session, then land on the plaza tab signed out — or, while a plaza item is open, ask for a
// login that returns to it.
QCoro::Task<> handleAuthFailure(AppScope& scope);
// Makes the process-wide cloud client call handleAuthFailure for `scope` while `owner` lives.
void installAuthFailureHandler(AppScope& scope, QObject* owner);


} // namespace tamora
