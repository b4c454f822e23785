#pragma once

#include <QWidget>

namespace tamora {

class AppScope;

// One shell per app mode; the root view shows exactly one of them.
QWidget* createHomeShell(AppScope& scope, QWidget* parent);
QWidget* createAuthShell(AppScope& scope, QWidget* parent);
QWidget* createSetupShell(AppScope& scope, QWidget* parent);
QWidget* createPlazaDetailShell(AppScope& scope, QWidget* parent);
QWidget* createPetDetailShell(AppScope& scope, QWidget* parent);
// The pet library standing alone (back button, no sign-out); no mode shows it yet.
QWidget* createLibraryShell(AppScope& scope, QWidget* parent);
QWidget* createDesktopPetShell(AppScope& scope, QWidget* parent);

} // namespace tamora
