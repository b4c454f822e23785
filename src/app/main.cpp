#include "core/app/app_scope.h"
#include "core/app/startup.h"
#include "core/app/widgets/tamora_app.h"
#include "core/common/await_blocking.h"
#include "core/common/log.h"
#include "core/persistence/app_state_repository.h"
#include "core/window/widgets/native_window_setup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    tamora::installLogHandler();
    QApplication app(argc, argv);
    // No organization name: data lives in $XDG_DATA_HOME/tamora.
    QCoreApplication::setApplicationName(QStringLiteral("tamora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tamora赛博陪伴"));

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
