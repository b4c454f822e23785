/*
 * Fills the process-wide service table with Qt, XDG, XCB or Windows implementations and puts the
 * earlier table back on destruction. The preference store and the screen service are built once
 * and owned here, while the table holds only pointers to them; secret stores, tray, file picker,
 * autostart and fullscreen monitor are created afresh on each request.
 */
#include "app/qt_platform.h"

#include "core/persistence/app_folders.h"
#include "platform/qt/json_file_preference_store.h"
#include "platform/qt/private_file_secret_store.h"
#include "platform/qt/qt_keychain_secret_store.h"
#include "platform/qt/qt_screen_service.h"
#include "platform/qt/xdg_autostart.h"
#include "platform/qt/widgets/qt_file_picker.h"
#include "platform/qt/widgets/qt_native_channels.h"
#include "platform/qt/widgets/qt_system_tray.h"
#include "platform/qt/widgets/xcb_fullscreen_monitor.h"
#include "platform/qt/widgets/xcb_window_state.h"
#ifdef Q_OS_WIN
#include "platform/win/layered_window_input_shape.h"
#include "platform/win/run_key_autostart.h"
#include "platform/win/win_fullscreen_monitor.h"
#endif

#include <QDesktopServices>
#include <QUrl>

namespace tamora {

// The earlier services and screens are saved in the initializer list, before the body overwrites
// them.
QtPlatform::QtPlatform()
    : m_preferences(std::make_unique<JsonFilePreferenceStore>(JsonFilePreferenceStore::defaultFilePath())),
      m_screens(std::make_unique<QtScreenService>()), m_previousServices(platformServices()),
      m_previousScreens(desktopPlatform().screens) {
    PlatformServices& services = platformServices();
    // Captures a bare pointer to the store owned by this object, so the entry must not be used
    // after the destructor has run.
    services.preferences = [store = m_preferences.get()]() -> PreferenceStore& { return *store; };
    services.createSecretStore = [] { return std::make_unique<QtKeychainSecretStore>(); };
    services.createFileSecretStore = [] {
        return std::make_unique<PrivateFileSecretStore>(applicationSupportDirectory());
    };
    services.createSystemTray = [] { return std::make_unique<QtSystemTray>(); };
    services.createFilePicker = [] { return std::make_unique<QtFilePicker>(); };
#ifdef Q_OS_WIN
    // Owned by the window; uninstalls itself with it. The window system itself lets clicks on
    // the translucent window's transparent pixels through.
    services.attachWindow = [](QWidget& window) { new QtDesktopPlatform(window, LayeredWindowInputShape::create()); };
    services.createAutostart = [] { return std::make_unique<RunKeyAutostart>(); };
    services.createFullscreenMonitor = [] { return std::make_unique<WinFullscreenMonitor>(); };
#else
    // Owned by the window; uninstalls itself with it.
    services.attachWindow = [](QWidget& window) { new QtDesktopPlatform(window); };
    services.createAutostart = [] { return std::make_unique<XdgAutostart>(); };
    services.createFullscreenMonitor = [] { return std::make_unique<XcbFullscreenMonitor>(); };
#endif
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.keepOffTaskbar = [](QWidget& window) { setXcbSkipTaskbar(window, true); };
    desktopPlatform().screens = m_screens.get();
}

// The body runs before the members are destroyed, so the shared tables no longer point at the
// store and the screen service when those are freed.
QtPlatform::~QtPlatform() {
    platformServices() = m_previousServices;
    desktopPlatform().screens = m_previousScreens;
}

} // namespace tamora
