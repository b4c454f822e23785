#include "features/tray/app_menu.h"

#include "core/app/account_session.h"
#include "core/app/app_scope.h"
#include "core/app/feature_hooks.h"
#include "core/app/navigation.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/leveling/leveling_notifier.h"
#include "core/persistence/app_state_repository.h"
#include "core/state/draft_pet_notifier.h"
#include "core/stats/stats_notifier.h"
#include "core/window/pet_scale.h"
#include "core/app/auth_service.h"
#include "core/state/current_action_notifier.h"
#include "core/window/fullscreen_avoidance.h"
#include "core/window/window_controller.h"
#include "platform/autostart.h"
#include "platform/platform_services.h"

#include <QCoreApplication>
#include <QPointer>

#include <array>

namespace tamora {

namespace {
struct ActionInfo {
    AppMenuAction action;
    const char* key;
    const char* label;
};

// info() indexes this table by the enum's numeric value, so the rows must keep the enum's order
// and a new action needs its row at the same position. For example, hidePet has the value 3 and
// therefore finds the fourth row, "hide_pet".
constexpr std::array<ActionInfo, 13> kActions{{
    {AppMenuAction::plaza, "plaza", "宠物广场"},
    {AppMenuAction::petLibrary, "pet_library", "我的宠物"},
    {AppMenuAction::showPet, "show_pet", "显示桌宠"},
    {AppMenuAction::hidePet, "hide_pet", "隐藏宠物"},
    {AppMenuAction::backSetup, "back_setup", "返回设置"},
    {AppMenuAction::zoomOut, "pet_zoom_out", "缩小"},
    {AppMenuAction::resetZoom, "pet_zoom_reset", "恢复默认"},
    {AppMenuAction::zoomIn, "pet_zoom_in", "放大"},
    {AppMenuAction::logout, "logout", "退出登录"},
    {AppMenuAction::closeApp, "close_app", "关闭软件"},
    {AppMenuAction::rescuePet, "rescue_pet", "找回宠物"},
    {AppMenuAction::hideOnFullscreen, "hide_on_fullscreen", "全屏时隐藏"},
    {AppMenuAction::autostart, "autostart", "开机启动"},
}};

const ActionInfo& info(AppMenuAction action) {
    return kActions.at(static_cast<std::size_t>(action));
}

// Showing and hiding throw, so a caller learns that no window is installed. Removing the icon and
// destroying do nothing, which lets closeApp still reach exit without a window.
AppWindowActions defaultActions() {
    AppWindowActions a;
    a.show = [] { throw StateError(QStringLiteral("no app window")); };
    a.hide = [] { throw StateError(QStringLiteral("no app window")); };
    a.removeTrayIcon = [] {};
    a.destroy = [] {};
    a.exit = [](int code) { QCoreApplication::exit(code); };
    return a;
}

void showAppWindow(AppScope& scope) {
    // The pet is marked visible before the window is shown, and it stays marked when show()
    // throws, because the error is only logged.
    scope.desktopPetVisibilityProvider().set(true);
    try {
        appWindowActions().show();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[AppMenu] show window error: ") + errorText(e));
    }
}

// Puts the stored pet on the desktop, or sends the user to pick one when none is stored.
QCoro::Task<> showActivePet(AppScope& scope) {
    // The scope can be destroyed while this coroutine waits. The reference would then dangle, but
    // the QPointer turns null and can be tested.
    QPointer<AppScope> guard(&scope);
    // Only the id "draft" leads to a load from storage. With any other id the pet in the provider
    // is used as it is.
    if (scope.draftPetProvider().state().id == QStringLiteral("draft")) {
        AppStateRepository& repository = scope.appStateRepositoryProvider();
        const std::optional<Pet> pet = co_await repository.loadPet();
        if (!guard) co_return;
        // Returns before enterPetMode, so without a stored pet the mode stays as it was and the
        // user lands in the library.
        if (!pet) {
            requestPetLibrary(scope, PetLibraryEntryReason::browse);
            openHome(scope, HomeTab::my);
            co_return;
        }
        const PetStats stats = co_await repository.loadStats();
        const std::optional<LevelingState> leveling = co_await repository.loadLeveling();
        if (!guard) co_return;
        // Pet, stats and leveling are published together, after the last wait, so listeners don't
        // see the new pet beside old numbers while a load is pending. Missing leveling data starts
        // from the initial state for the pet's version.
        scope.draftPetProvider().set(*pet);
        scope.statsProvider().replace(stats);
        scope.levelingProvider().replace(leveling.value_or(LevelingState::initial(pet->version)), pet->version);
    }
    scope.currentActionProvider().resetForPetChange();
    scope.appModeProvider().enterPetMode();
}
} // namespace

QString appMenuActionKey(AppMenuAction action) {
    return QString::fromLatin1(info(action).key);
}

QString appMenuActionLabel(AppMenuAction action) {
    return QString::fromUtf8(info(action).label);
}

// A key that is not in the table, including an empty one, gives nullopt, so a dismissed menu leads
// to no action.
std::optional<AppMenuAction> appMenuActionForKey(const QString& key) {
    for (const ActionInfo& a : kActions) {
        if (key == QLatin1String(a.key)) return a.action;
    }
    return std::nullopt;
}

QList<AppMenuEntry> buildAppMenuEntries(bool isPetMode, int scalePercent, bool isSignedIn, AppMenuOptions options) {
    QList<AppMenuEntry> entries{
        AppMenuEntry::header(QStringLiteral("Tamora赛博陪伴")),
        AppMenuEntry::divider(),
        AppMenuEntry::item(AppMenuAction::petLibrary),
        AppMenuEntry::item(AppMenuAction::plaza),
        AppMenuEntry::divider(),
        AppMenuEntry::scaleControl(normalizePetScalePercent(scalePercent)),
        AppMenuEntry::divider(),
    };
    if (options.includeModeAction) {
        entries << AppMenuEntry::item(isPetMode && options.petVisible ? AppMenuAction::backSetup : AppMenuAction::showPet)
                << AppMenuEntry::divider();
    }
    if (options.replaceLogoutWithHidePet) {
        entries << AppMenuEntry::item(AppMenuAction::hidePet) << AppMenuEntry::divider();
    } else if (isSignedIn) {
        entries << AppMenuEntry::item(AppMenuAction::logout) << AppMenuEntry::divider();
    }
    if (options.desktopRows) {
        entries << AppMenuEntry::item(AppMenuAction::rescuePet);
        if (options.desktopRows->fullscreenWatch) {
            entries << AppMenuEntry::toggle(AppMenuAction::hideOnFullscreen, options.desktopRows->hideOnFullscreen);
        }
        entries << AppMenuEntry::toggle(AppMenuAction::autostart, options.desktopRows->autostart)
                << AppMenuEntry::divider();
    }
    entries << AppMenuEntry::item(AppMenuAction::closeApp);
    return entries;
}

AppWindowActions& appWindowActions() {
    static AppWindowActions actions = defaultActions();
    return actions;
}

void setAppWindowActions(AppWindowActions actions) {
    // Fills every empty member from the defaults, so callers can invoke them unchecked; calling an
    // empty std::function would throw std::bad_function_call. Passing {} therefore puts all the
    // defaults back.
    AppWindowActions defaults = defaultActions();
    if (!actions.show) actions.show = defaults.show;
    if (!actions.hide) actions.hide = defaults.hide;
    if (!actions.removeTrayIcon) actions.removeTrayIcon = defaults.removeTrayIcon;
    if (!actions.destroy) actions.destroy = defaults.destroy;
    if (!actions.exit) actions.exit = defaults.exit;
    appWindowActions() = std::move(actions);
}

QCoro::Task<> handleAppMenuAction(AppScope& scope, AppMenuAction action) {
    QPointer<AppScope> guard(&scope);
    switch (action) {
    case AppMenuAction::plaza:
    case AppMenuAction::backSetup:
        openHome(scope, HomeTab::plaza);
        showAppWindow(scope);
        break;
    case AppMenuAction::petLibrary:
        requestPetLibrary(scope, PetLibraryEntryReason::browse);
        openHome(scope, HomeTab::my);
        showAppWindow(scope);
        break;
    case AppMenuAction::showPet:
        // Asked for while a game or video is fullscreen: the pet stays for that window.
        scope.fullscreenAvoidanceProvider().keepShownForActiveWindow();
        co_await showActivePet(scope);
        if (guard) showAppWindow(scope);
        break;
    case AppMenuAction::rescuePet:
        scope.fullscreenAvoidanceProvider().keepShownForActiveWindow();
        // A pet already on the desktop is not loaded again or reset; it is only moved back.
        if (scope.appModeProvider().state() != AppMode::pet) {
            co_await showActivePet(scope);
            if (!guard) co_return;
        }
        // Tested again because showActivePet can return without entering pet mode when no pet is
        // stored.
        if (scope.appModeProvider().state() == AppMode::pet) {
            try {
                WindowController::instance().bringPetBack();
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("[AppMenu] rescue pet error: ") + errorText(e));
            }
        }
        showAppWindow(scope);
        break;
    case AppMenuAction::hideOnFullscreen: {
        FullscreenAvoidance& avoidance = scope.fullscreenAvoidanceProvider();
        avoidance.setEnabled(!avoidance.enabled());
        break;
    }
    case AppMenuAction::autostart: {
        const std::unique_ptr<Autostart> autostart = createAutostart();
        try {
            autostart->setEnabled(!autostart->isEnabled());
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[AppMenu] autostart error: ") + errorText(e));
        }
        break;
    }
    case AppMenuAction::hidePet:
        scope.desktopPetVisibilityProvider().set(false);
        try {
            appWindowActions().hide();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[AppMenu] hide pet error: ") + errorText(e));
        }
        break;
    case AppMenuAction::zoomOut: scope.petScaleProvider().zoomOut(); break;
    case AppMenuAction::resetZoom: scope.petScaleProvider().reset(); break;
    case AppMenuAction::zoomIn: scope.petScaleProvider().zoomIn(); break;
    case AppMenuAction::logout:
        // A failed logout call is logged and the local session is cleared all the same, so the
        // user ends up signed out on this device.
        try {
            co_await AuthService().logout();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[AppMenu] logout error: ") + errorText(e));
        }
        // The scope is checked after each wait, because the steps below all use it.
        if (!guard) co_return;
        co_await clearAccountSession(scope);
        if (!guard) co_return;
        markAuthSessionChanged(scope);
        openHome(scope, HomeTab::plaza);
        showAppWindow(scope);
        break;
    case AppMenuAction::closeApp: {
        // Works on a copy, because the shared actions can be replaced while one of them runs, for
        // instance when TrayHost is destroyed and resets them.
        const AppWindowActions actions = appWindowActions();
        // Exceptions of any type are swallowed in both steps so that exit(0) is reached even when
        // the icon or the window fails.
        try {
            actions.removeTrayIcon();
        } catch (...) {
        }
        try {
            actions.destroy();
        } catch (...) {
        }
        actions.exit(0);
        break;
    }
    }
}

} // namespace tamora
