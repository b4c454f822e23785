/*
 * Ties the app's one native window to the platform layer and shows it in the shape the first mode
 * needs. The window must be attached before the controller listens to the scope. Start-up then
 * fills in the window options and hands the window service a callback that does the showing.
 * Standard exceptions from either stage are logged and go no further.
 */
#include "app/widgets/native_window_setup.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/window/window_controller.h"
#include "platform/desktop_platform.h"
#include "platform/platform_services.h"
#include "platform/window_service.h"

#include <QWidget>

namespace tamora {

void attachWindowController(QWidget& window, AppScope& scope) {
    if (!desktopPlatform().window && platformServices().attachWindow) {
        platformServices().attachWindow(window);
    }
    WindowController::instance().listen(scope);
}

void prepareAndShowWindow(bool petMode, int scalePercent) {
    try {
        WindowOptions options;
        options.size = petMode ? WindowController::petWindowSizeForScale(scalePercent)
                               : QSizeF(WindowController::kMainWindowWidth, WindowController::kMainWindowHeight);
        options.center = !petMode;
        if (petMode) options.backgroundColor = QColor(0, 0, 0, 0);
        options.skipTaskbar = petMode;
        options.title = QStringLiteral("Tamora赛博陪伴");
        options.titleBarStyle = petMode ? TitleBarStyle::hidden : TitleBarStyle::normal;
        // The callback takes petMode by value and has its own try block, so it still works if it
        // runs after this function has returned.
        windowService().waitUntilReadyToShow(options, [petMode] {
            try {
                WindowService& window = windowService();
                if (petMode) window.setFrameless();
                window.show();
                // The pet never takes the keyboard from what the user is doing.
                if (!petMode) window.focus();
            } catch (const std::exception& e) {
                logError(u"Startup", u"show window", errorText(e));
            }
        });
    } catch (const std::exception& e) {
        logError(u"Startup", u"prepare window", errorText(e));
    }
    // Reached even when preparing failed, since the catch above only logs.
    if (petMode) {
        WindowController::instance().applyPetConfig(scalePercent);
    }
}

} // namespace tamora
