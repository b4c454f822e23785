#pragma once

#include "features/desktop_pet/widgets/pet_context_menu.h"

#include <vector>

namespace tamora {

class AppScope;

// The app menu as the pet's right-click menu shows it: pet mode, the mode entry only for a
// signed-in user, and "hide pet" where the tray has "sign out" — only while a tray icon is there
// to bring the pet back.
std::vector<PetContextMenuItem> petContextMenuItems(int scalePercent, bool isSignedIn, bool trayReady);

// Carries out the app menu action of `actionKey` without waiting for it.
void handlePetContextMenuAction(AppScope& scope, const QString& actionKey);

} // namespace tamora
