/*
 * Translates the shared app menu into rows for the pet's context menu and sends a chosen row back
 * as an app action. The action key is the link between the two directions: it is written into each
 * action row here and resolved again by handlePetContextMenuAction.
 */
#include "features/desktop_pet/widgets/pet_context_menu_model.h"

#include "base/errors.h"
#include "base/log.h"
#include "features/tray/app_menu.h"

namespace tamora {

std::vector<PetContextMenuItem> petContextMenuItems(int scalePercent, bool isSignedIn, bool trayReady) {
    AppMenuOptions options;
    options.includeModeAction = isSignedIn;
    options.replaceLogoutWithHidePet = true;
    std::vector<PetContextMenuItem> items;
    const QList<AppMenuEntry> entries = buildAppMenuEntries(true, scalePercent, isSignedIn, options);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const AppMenuEntry& entry = entries[i];
        // Without a tray nothing could show a hidden pet again: no "hide" (nor its divider).
        if (!trayReady && entry.action == AppMenuAction::hidePet) {
            // Drops whatever entry comes next, so this relies on the divider directly following
            // the hide entry.
            ++i;
            continue;
        }
        PetContextMenuItem item;
        item.disabled = entry.disabled;
        // The order of the tests decides the kind, and an entry with none of the three marks
        // becomes a header.
        if (entry.separator) {
            item.kind = PetContextMenuItem::Kind::separator;
        } else if (entry.scale) {
            item.kind = PetContextMenuItem::Kind::scale;
            item.scalePercent = entry.scalePercent.value_or(scalePercent);
        } else if (entry.action) {
            item.kind = PetContextMenuItem::Kind::action;
            item.actionKey = appMenuActionKey(*entry.action);
            item.label = appMenuActionLabel(*entry.action);
        } else {
            item.kind = PetContextMenuItem::Kind::header;
            item.label = entry.label.value_or(QString());
        }
        items.push_back(std::move(item));
    }
    return items;
}

void handlePetContextMenuAction(AppScope& scope, const QString& actionKey) {
    // An unknown key yields no action and the call does nothing.
    const std::optional<AppMenuAction> action = appMenuActionForKey(actionKey);
    if (!action) return;
    // Fire and forget: the menu closes at once while the action runs.
    [](AppScope& scope, AppMenuAction action) -> QCoro::Task<> {
        try {
            co_await handleAppMenuAction(scope, action);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[DesktopPetShell] menu action error: ") + errorText(e));
        }
    }(scope, *action);
}

} // namespace tamora
