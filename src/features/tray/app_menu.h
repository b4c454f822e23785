#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tamora {

class AppScope;

// The actions of the app menu shared by the tray and the pet's context menu, in this order. The
// last three are the tray's own desktop rows (bring the pet back, hide it for fullscreen windows,
// start with the session).
enum class AppMenuAction {
    plaza,
    petLibrary,
    showPet,
    hidePet,
    backSetup,
    zoomOut,
    resetZoom,
    zoomIn,
    logout,
    closeApp,
    rescuePet,
    hideOnFullscreen,
    autostart
};

// The key used on the tray-menu channel ("pet_zoom_in") and the label shown ("放大").
QString appMenuActionKey(AppMenuAction action);
QString appMenuActionLabel(AppMenuAction action);
// The first action whose key is exactly `key`.
std::optional<AppMenuAction> appMenuActionForKey(const QString& key);

// One row of the menu: a separator, the pet-size control, or an item (an action, or a labelled
// header without one).
struct AppMenuEntry {
    std::optional<AppMenuAction> action;
    std::optional<QString> label;
    std::optional<int> scalePercent;
    bool disabled = false;
    bool separator = false;
    bool scale = false;
    // A row that is switched on or off (shown with a check mark); absent for plain rows.
    std::optional<bool> checked;

    static AppMenuEntry item(AppMenuAction action) { return AppMenuEntry{.action = action}; }
    static AppMenuEntry toggle(AppMenuAction action, bool on) { return AppMenuEntry{.action = action, .checked = on}; }
    static AppMenuEntry header(const QString& text) { return AppMenuEntry{.label = text, .disabled = true}; }
    static AppMenuEntry divider() { return AppMenuEntry{.separator = true}; }
    static AppMenuEntry scaleControl(int percent) { return AppMenuEntry{.scalePercent = percent, .scale = true}; }
    bool operator==(const AppMenuEntry&) const = default;
};

// The state of the tray's desktop rows.
struct AppMenuDesktopRows {
    bool hideOnFullscreen = true;
    bool autostart = false;
    // The desktop can tell a fullscreen window (the "全屏时隐藏" row is offered only then).
    bool fullscreenWatch = true;
};

struct AppMenuOptions {
    bool includeModeAction = true;
    bool petVisible = true;
    bool replaceLogoutWithHidePet = false;
    // The tray passes these; the pet's own menu does not have the rows.
    std::optional<AppMenuDesktopRows> desktopRows;
};

QList<AppMenuEntry> buildAppMenuEntries(bool isPetMode, int scalePercent, bool isSignedIn, AppMenuOptions options = {});

// What the menu does to the app's one window and the process. The root view installs the real
// ones for its window; until then showing and hiding fail (and are logged by the caller).
struct AppWindowActions {
    std::function<void()> show;
    std::function<void()> hide;
    // Removes the tray icon before quitting.
    std::function<void()> removeTrayIcon;
    std::function<void()> destroy;
    std::function<void(int)> exit;
};
AppWindowActions& appWindowActions();
void setAppWindowActions(AppWindowActions actions);

// Carries out one menu action.
QCoro::Task<> handleAppMenuAction(AppScope& scope, AppMenuAction action);

} // namespace tamora
