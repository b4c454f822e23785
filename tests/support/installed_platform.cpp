// The tests' composition root: installs, before any test runs, the platform services the app's
// main would install, with the data, cache and config folders in a temporary folder (so nothing a
// test downloads, caches or stores lands in the user's own), a preference file there and
// a keychain that is not there, as on a headless machine (the login token then goes to a private
// file in the temporary data folder). Tests that need other behaviour
// install fakes over these (FakeDesktop, TestCloud, TempPrefs).
#include "platform/desktop_platform.h"
#include "platform/platform_services.h"
#include "platform/qt/json_file_preference_store.h"
#include "platform/qt/private_file_secret_store.h"
#include "platform/qt/qt_screen_service.h"
#include "platform/qt/widgets/qt_native_channels.h"
#include "platform/qt/widgets/xcb_window_state.h"
#include "support/fake_secret_store.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

struct TestPlatform {
    TestPlatform() {
        using namespace tamora;
        // Before QStandardPaths is first asked; a test may still point these elsewhere itself.
        static QTemporaryDir home;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            const QString folder = home.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            qputenv(name, folder.toLocal8Bit());
        }
        PlatformServices& services = platformServices();
        services.preferences = []() -> PreferenceStore& {
            static QTemporaryDir dir;
            static JsonFilePreferenceStore store(dir.filePath(QStringLiteral("preferences.json")));
            return store;
        };
        services.createSecretStore = [] {
            auto secrets = std::make_unique<test::FakeSecretStore>();
            secrets->available = false;
            return secrets;
        };
        // Where the app keeps the login token without a keychain: the temporary data folder.
        services.createFileSecretStore = [] {
            return std::make_unique<PrivateFileSecretStore>(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                                            QStringLiteral("/tamora"));
        };
        services.attachWindow = [](QWidget& window) { new QtDesktopPlatform(window); };
        services.keepOffTaskbar = [](QWidget& window) { setXcbSkipTaskbar(window, true); };
        static QtScreenService screens;
        desktopPlatform().screens = &screens;
    }
};

const TestPlatform installed;

} // namespace
