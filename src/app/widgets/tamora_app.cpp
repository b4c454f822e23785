#include "app/widgets/tamora_app.h"

#include "core/app/app_scope.h"
#include "core/app/auth_failure.h"
#include "core/app/lifecycle_refresh.h"
#include "app/widgets/shells.h"
#include "base/log.h"
#include "core/network/uni_cloud_client.h"
#include "app/widgets/theme_installer.h"
#include "app/widgets/theme_transition.h"
#include "features/auth/widgets/auth_page.h"
#include "features/pet/pet_activation.h"
#include "features/pet/pet_clip_repair.h"
#include "features/plaza/plaza_claim_controllers.h"
#include "app/widgets/native_window_setup.h"
#include "features/tray/widgets/tray_host.h"
#include "features/tray/widgets/tray_menu_popup.h"
#include "platform/platform_services.h"
#include "platform/system_tray.h"

#include <QHash>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tamora {

TamoraApp::TamoraApp(AppScope& scope, QWidget* parent) : QWidget(parent), m_scope(scope) {
    setObjectName(QStringLiteral("tamora_app"));
    installTheme(systemTheme());
    setWindowTitle(QStringLiteral("Tamora赛博陪伴"));
    resize(kMainWidth, kMainHeight);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Before the shell swap below connects, so a new mode reshapes the window before its shell is built.
    attachWindowController(*this, scope);
    showShellFor(scope.appModeProvider().state());
    connect(&scope.appModeProvider(), &Notifier::changed, this,
            [this] { showShellFor(m_scope.appModeProvider().state()); });
    // An expired login anywhere signs out and lands on home (or back on the open plaza item).
    installAuthFailureHandler(scope, this);
    // Coming back to the foreground re-reads the plaza claim status when signed in.
    installClaimStatusRefreshHandler();
    new LifecycleRefresh(scope, this);
    // Lost or damaged clips of the pet on the desktop are fetched again (checked once started).
    new PetClipRepair(scope, petActivationCoordinatorProvider(scope), this);
    // A light or dark desktop setting changed while running: cross-fade to the other theme.
    new SystemThemeFollower(*this, systemBrightness, [this] { restyle(); }, this);
    m_trayHost = new TrayHost(scope, *this, createSystemTray(), std::make_unique<TrayMenuPopupChannel>(), this);
}

TamoraApp::~TamoraApp() {
    UniCloudClient::instance().setOnAuthFailure({});
}

void TamoraApp::restyle() {
    if (!m_shell) return;
    if (m_shownMode == AppMode::pet) {
        // The pet's views take their colours from the theme as they paint.
        for (QWidget* widget : findChildren<QWidget*>()) widget->update();
        return;
    }
    // A sign-in in flight finishes on the page that started it: restyle once it is done.
    if (const auto* auth = m_shell->findChild<AuthPage*>(); auth && auth->isBusy()) {
        QPointer<TamoraApp> self(this);
        QTimer::singleShot(300, this, [self] {
            if (self) self->restyle();
        });
        return;
    }
    // The main window's views take their colours when built: build the shell again, keeping what
    // was typed and where the cursor was.
    QHash<QString, QString> typed;
    for (const QLineEdit* field : m_shell->findChildren<QLineEdit*>()) {
        if (!field->objectName().isEmpty()) typed.insert(field->objectName(), field->text());
    }
    const QWidget* focused = focusWidget();
    const QString focusName = focused && m_shell->isAncestorOf(focused) ? focused->objectName() : QString();
    showShellFor(m_shownMode);
    for (QLineEdit* field : m_shell->findChildren<QLineEdit*>()) {
        const auto it = typed.constFind(field->objectName());
        if (it != typed.constEnd() && !it->isEmpty()) field->setText(*it);
    }
    if (!focusName.isEmpty()) {
        if (auto* widget = m_shell->findChild<QWidget*>(focusName)) widget->setFocus(Qt::OtherFocusReason);
    }
}

void TamoraApp::showShellFor(AppMode mode) {
    if (m_shell) {
        m_layout->removeWidget(m_shell);
        m_shell->deleteLater();
        m_shell->hide();
    }
    QWidget* shell = nullptr;
    switch (mode) {
    case AppMode::home: shell = createHomeShell(m_scope, this); break;
    case AppMode::auth: shell = createAuthShell(m_scope, this); break;
    case AppMode::setup: shell = createSetupShell(m_scope, this); break;
    case AppMode::plazaDetail: shell = createPlazaDetailShell(m_scope, this); break;
    case AppMode::petDetail: shell = createPetDetailShell(m_scope, this); break;
    case AppMode::pet: shell = createDesktopPetShell(m_scope, this); break;
    }
    m_shell = shell;
    m_shownMode = mode;
    m_layout->addWidget(shell);
    debugLog(QStringLiteral("[TamoraApp] shell: ") + appModeName(mode));
}

} // namespace tamora
