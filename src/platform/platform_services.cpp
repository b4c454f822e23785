#include "platform/platform_services.h"

#include "base/errors.h"
#include "platform/autostart.h"
#include "platform/file_picker.h"
#include "platform/fullscreen_monitor.h"
#include "platform/secret_store.h"
#include "platform/system_tray.h"

namespace tamora {

namespace {
// Stands in where no tray was installed: the host then takes its "no tray" path.
class AbsentSystemTray final : public SystemTray {
public:
    bool isAvailable() const override { return false; }
    // Throws where setToolTip() and remove() do nothing: a caller must ask isAvailable() before it
    // sets an icon or shows the tray, while cleaning up needs no such check.
    void setIcon(const QIcon&) override { throw StateError(QStringLiteral("no tray installed")); }
    void setToolTip(const QString&) override {}
    void show() override { throw StateError(QStringLiteral("no tray installed")); }
    void remove() override {}
};

class AbsentAutostart final : public Autostart {
public:
    bool isEnabled() const override { return false; }
    void setEnabled(bool) override { throw StateError(QStringLiteral("no autostart on this desktop")); }
};

class AbsentFullscreenMonitor final : public FullscreenMonitor {
public:
    bool isSupported() const override { return false; }
    quint64 fullscreenWindow() const override { return 0; }
};
} // namespace

PlatformServices& platformServices() {
    // Built on the first call with every slot empty, so the slots must be filled before the
    // throwing functions below are used.
    static PlatformServices services;
    return services;
}

PreferenceStore& preferenceStore() {
    if (!platformServices().preferences) {
        throw StateError(QStringLiteral("no preference store installed"));
    }
    return platformServices().preferences();
}

std::unique_ptr<SecretStore> createSecretStore() {
    if (!platformServices().createSecretStore) {
        throw StateError(QStringLiteral("no secret store installed"));
    }
    return platformServices().createSecretStore();
}

std::unique_ptr<SecretStore> createFileSecretStore() {
    // Null is a normal answer here, unlike in createSecretStore(), so the caller has to test the
    // pointer.
    if (!platformServices().createFileSecretStore) return nullptr;
    return platformServices().createFileSecretStore();
}

std::unique_ptr<SystemTray> createSystemTray() {
    if (!platformServices().createSystemTray) {
        return std::make_unique<AbsentSystemTray>();
    }
    return platformServices().createSystemTray();
}

std::unique_ptr<FilePicker> createFilePicker() {
    if (!platformServices().createFilePicker) {
        throw StateError(QStringLiteral("no file picker installed"));
    }
    return platformServices().createFilePicker();
}

std::unique_ptr<Autostart> createAutostart() {
    if (!platformServices().createAutostart) return std::make_unique<AbsentAutostart>();
    return platformServices().createAutostart();
}

std::unique_ptr<FullscreenMonitor> createFullscreenMonitor() {
    if (!platformServices().createFullscreenMonitor) return std::make_unique<AbsentFullscreenMonitor>();
    return platformServices().createFullscreenMonitor();
}

bool openInBrowser(const QUrl& url) {
    // The && keeps an empty slot from being called: without an opener the result is false, just as
    // when the opener fails.
    return platformServices().openUrl && platformServices().openUrl(url);
}

void keepOffTaskbar(QWidget& window) {
    if (platformServices().keepOffTaskbar) platformServices().keepOffTaskbar(window);
}

} // namespace tamora
