#include "app/display_server.h"
#include "app/qt_platform.h"
#include "app/qt_translations.h"
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/asset_paths.h"
#include "base/await_blocking.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/app/startup.h"
#include "core/persistence/app_state_repository.h"
#include "core/window/fullscreen_avoidance.h"
#include "features/common_widgets/widgets/scroll_area_accessibility.h"
#include "features/tray/app_menu.h"
#include "platform/qt/local_socket_single_instance.h"

#include <QApplication>

namespace {
// A second start asked for the app: the main window, or the pet in pet mode, comes forward
// (shown even if the user had hidden it, or a fullscreen window had).
void bringForward(tamora::AppScope& scope) {
    scope.desktopPetVisibilityProvider().set(true);
    scope.fullscreenAvoidanceProvider().keepShownForActiveWindow();
    try {
        tamora::appWindowActions().show();
    } catch (const std::exception& e) {
        tamora::logError(u"SingleInstance", u"bring forward", tamora::errorText(e));
    }
}
} // namespace

int main(int argc, char* argv[]) {
    tamora::installLogHandler();
    // On X11, pictures go to the server over the connection instead of shared memory. The pet
    // repaints a small region many times a second all day, and every shared-memory put brings a
    // completion event that wakes the event thread and then the UI thread; copying a few kilobytes
    // costs less. A value the user set wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    // A Wayland session runs the pet through XWayland when it can (see display_server.h).
    const tamora::DisplayServerChoice display = tamora::applyDisplayServerChoice();
    QApplication app(argc, argv);
    tamora::installScrollAreaAccessibility();
    tamora::installQtTranslations();
    // No organization name: data lives in $XDG_DATA_HOME/tamora.
    QCoreApplication::setApplicationName(QStringLiteral("tamora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tamora赛博陪伴"));

    // One copy per user: a second start hands over to the running one and ends here, before it
    // reads or writes any state.
    tamora::LocalSocketSingleInstance instance;
    if (!instance.claim()) {
        tamora::debugLog(QStringLiteral("[SingleInstance] already running: asked the running copy to come forward"));
        return 0;
    }
    tamora::debugLog(QStringLiteral("[Startup] display: ") + QGuiApplication::platformName() + QStringLiteral(" (") +
                     display.reason + u')');
    if (QGuiApplication::platformName().startsWith(u"wayland")) {
        tamora::debugLog(QStringLiteral(
            "[Startup] native Wayland: this desktop does not let the pet choose where it stands, stay above other "
            "windows, keep off the task list, walk, remember its place or step aside for fullscreen windows; "
            "clicks pass through its transparent pixels and its menu opens as a popup"));
    }

    // The one place that picks implementations: Qt's, for every platform interface. Static, so
    // that it outlives the process-wide repository and clients made on first use below.
    static tamora::QtPlatform platform;

    tamora::AppStateRepository& repository = tamora::appStateRepository();
    tamora::AppScopeOverrides overrides = tamora::awaitBlocking(tamora::loadStartupOverrides(repository));
    const bool petMode = overrides.storedPet.has_value();
    const int scale = overrides.initialScalePercent;
    tamora::AppScope scope(std::move(overrides));
    tamora::debugLog(QStringLiteral("[Startup] mode: %1, scale: %2")
                         .arg(tamora::appModeName(scope.appModeProvider().state()))
                         .arg(scale));
    tamora::debugLog(QStringLiteral("[Startup] assets: ") + tamora::assetRoot());

    tamora::TamoraApp root(scope);
    QObject::connect(&instance, &tamora::SingleInstance::activationRequested, &root, [&scope] {
        tamora::debugLog(QStringLiteral("[SingleInstance] another start asked to come forward"));
        bringForward(scope);
    });
    tamora::prepareAndShowWindow(petMode, scale);
    return QApplication::exec();
}
