#include "app/qt_platform.h"
#include "app/widgets/native_window_setup.h"
#include "app/widgets/tamora_app.h"
#include "base/await_blocking.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "core/app/startup.h"
#include "core/persistence/app_state_repository.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    tamora::installLogHandler();
    QApplication app(argc, argv);
    // No organization name: data lives in $XDG_DATA_HOME/tamora.
    QCoreApplication::setApplicationName(QStringLiteral("tamora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tamora赛博陪伴"));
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

    tamora::TamoraApp root(scope);
    tamora::prepareAndShowWindow(petMode, scale);
    return QApplication::exec();
}
