// The tests' composition root: installs, before any test runs, the platform services the app's
// main would install, with a preference file in a temporary folder (never the user's own) and
// a keychain that is not there, as on a headless machine. Tests that need other behaviour
// install fakes over these (FakeDesktop, TestCloud, TempPrefs).
#include "platform/desktop_platform.h"
#include "platform/platform_services.h"
#include "platform/qt/json_file_preference_store.h"
#include "platform/qt/qt_screen_service.h"
#include "platform/qt/widgets/qt_native_channels.h"
#include "support/fake_secret_store.h"

#include <QTemporaryDir>

namespace {

struct TestPlatform {
    TestPlatform() {
        using namespace tamora;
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
        services.attachWindow = [](QWidget& window) { new QtDesktopPlatform(window); };
        static QtScreenService screens;
        desktopPlatform().screens = &screens;
    }
};

const TestPlatform installed;

} // namespace
