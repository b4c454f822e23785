#include "platform/platform_services.h"

#include "base/errors.h"
#include "platform/file_picker.h"
#include "platform/secret_store.h"
#include "platform/system_tray.h"

namespace tamora {

namespace {
// Stands in where no tray was installed: the host then takes its "no tray" path.
class AbsentSystemTray final : public SystemTray {
public:
    bool isAvailable() const override { return false; }
    void setIcon(const QIcon&) override { throw StateError(QStringLiteral("no tray installed")); }
    void setToolTip(const QString&) override {}
    void show() override { throw StateError(QStringLiteral("no tray installed")); }
    void remove() override {}
};
} // namespace

PlatformServices& platformServices() {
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

} // namespace tamora
