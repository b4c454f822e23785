#pragma once

#include <functional>
#include <memory>

class QUrl;
class QWidget;

namespace tamora {

class Autostart;
class FilePicker;
class FullscreenMonitor;
class PreferenceStore;
class SecretStore;
class SystemTray;

// The process-wide platform services, chosen and installed once by the composition root
// (the real app installs its Qt implementations; tests install fakes or temporary stores the
// same way). Nothing below the composition root picks an implementation itself. The window's
// own services (window, screens, native channels) are in desktop_platform.h.
struct PlatformServices {
    // The one preference file every store of the app shares.
    std::function<PreferenceStore&()> preferences;
    // A new handle on the desktop's keychain.
    std::function<std::unique_ptr<SecretStore>()> createSecretStore;
    // Secrets in files only the user can read, in the app's data folder: where there is no
    // keychain.
    std::function<std::unique_ptr<SecretStore>()> createFileSecretStore;
    // A new notification-area icon.
    std::function<std::unique_ptr<SystemTray>()> createSystemTray;
    // A new file picker (dialogs parented to the active window).
    std::function<std::unique_ptr<FilePicker>()> createFilePicker;
    // Installs the window service and native channels for the app's one window (owned by it).
    std::function<void(QWidget& window)> attachWindow;
    // The session's autostart entry of the app.
    std::function<std::unique_ptr<Autostart>()> createAutostart;
    // A watch on the desktop's active window going fullscreen.
    std::function<std::unique_ptr<FullscreenMonitor>()> createFullscreenMonitor;
    // Opens an address in the desktop's browser; false when it could not.
    std::function<bool(const QUrl& url)> openUrl;
    // Keeps a window of the app's own (a popup) out of the desktop's taskbar and pager.
    std::function<void(QWidget& window)> keepOffTaskbar;
};

PlatformServices& platformServices();

// The installed preference store; throws StateError when none is installed.
PreferenceStore& preferenceStore();
// A keychain handle from the installed factory; throws StateError when none is installed.
std::unique_ptr<SecretStore> createSecretStore();
// The private-file secret store from the installed factory; null when none is installed.
std::unique_ptr<SecretStore> createFileSecretStore();
// A tray icon from the installed factory; a tray that is never available when none is.
std::unique_ptr<SystemTray> createSystemTray();
// A file picker from the installed factory; throws StateError when none is installed.
std::unique_ptr<FilePicker> createFilePicker();
// The autostart entry; one that is never enabled and refuses to be when none is installed.
std::unique_ptr<Autostart> createAutostart();
// The fullscreen watch; an unsupported one (never fullscreen) when none is installed.
std::unique_ptr<FullscreenMonitor> createFullscreenMonitor();
// Opens `url` in the desktop's browser through the installed opener; false when there is none or
// it failed.
bool openInBrowser(const QUrl& url);
// Keeps `window` out of the taskbar and pager where the installed platform can; else nothing.
void keepOffTaskbar(QWidget& window);

} // namespace tamora
