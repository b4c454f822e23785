#include "features/tray/widgets/tray_host.h"

#include "core/app/app_scope.h"
#include "base/asset_paths.h"
#include "base/errors.h"
#include "base/log.h"
#include "core/network/uni_cloud_client.h"
#include "core/theme/app_theme.h"
#include "core/window/fullscreen_avoidance.h"
#include "core/window/pet_scale.h"
#include "platform/autostart.h"
#include "platform/platform_services.h"
#include "features/common_widgets/widgets/app_icons.h"
#include "features/tray/windows_tray_menu_controller.h"
#include "platform/system_tray.h"
#include "platform/tray_menu_channel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

namespace tamora {

TrayHost::TrayHost(AppScope& scope, QWidget& window, std::unique_ptr<SystemTray> tray,
                   std::unique_ptr<TrayMenuChannel> menuChannel, QObject* parent)
    : QObject(parent), m_scope(scope), m_window(&window), m_tray(std::move(tray)),
      m_menuChannel(std::move(menuChannel)) {
    // The window actions are stored outside this object and can be called after it is gone, so
    // they capture a guarded pointer instead of a plain this.
    QPointer<TrayHost> self(this);
    m_controller = new WindowsTrayMenuController(
        [self](int scale) {
            if (self) self->m_scope.petScaleProvider().setScalePercent(scale);
        },
        this);
    m_controller->attach(m_menuChannel.get());

    connect(m_tray.get(), &SystemTray::leftMouseDown, this, [this] {
        debugLog(QStringLiteral("[TrayHost] icon mouse down"));
        showPopup();
    });
    connect(m_tray.get(), &SystemTray::rightMouseDown, this, [this] {
        debugLog(QStringLiteral("[TrayHost] icon right mouse down"));
        showPopup();
    });
    window.installEventFilter(this);

    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    const auto rebuild = [this] { rebuildMenu(); };
    connect(&scope.appModeProvider(), &Notifier::changed, this, rebuild);
    connect(&scope.authSessionRevisionProvider(), &Notifier::changed, this, rebuild);
    connect(&scope.desktopPetVisibilityProvider(), &Notifier::changed, this, rebuild);
    connect(&scope.fullscreenAvoidanceProvider(), &FullscreenAvoidance::changed, this, rebuild);
    // While the popup is open, size changes don't rebuild the rows for every slider step.
    // showPopup rebuilds once when it ends.
    connect(&scope.petScaleProvider(), &Notifier::changed, this, [this] {
        if (!m_menuShowing) rebuildMenu();
    });

    QPointer<QWidget> windowGuard(&window);
    AppWindowActions actions;
    actions.show = [windowGuard] {
        if (!windowGuard) throw StateError(QStringLiteral("the window is gone"));
        windowGuard->show();
        windowGuard->raise();
        windowGuard->activateWindow();
    };
    actions.hide = [windowGuard] {
        if (!windowGuard) throw StateError(QStringLiteral("the window is gone"));
        windowGuard->hide();
    };
    actions.removeTrayIcon = [self] {
        if (self) self->m_tray->remove();
    };
    // Clears m_closeToTray first, so a close event arriving during shutdown is let through instead
    // of being turned into hiding.
    actions.destroy = [self, windowGuard] {
        if (self) self->m_closeToTray = false;
        if (windowGuard) windowGuard->hide();
    };
    setAppWindowActions(std::move(actions));

    initTray();
}

TrayHost::~TrayHost() {
    // The controller is a QObject child and is deleted after the members, so it outlives the
    // channel that m_menuChannel owns. It has to let go of the channel here.
    m_controller->detach();
    if (m_window) m_window->removeEventFilter(this);
    // Drops the closures for this window; from here on, show and hide throw again.
    setAppWindowActions({});
}

QIcon TrayHost::loadIcon() const {
    const QString path = assetPath(QStringLiteral("assets/tray/tray_icon.ico"));
    if (QFileInfo::exists(path)) return QIcon(path);
    // Until the art exists: the app's paw on an accent disc.
    const ThemeData& theme = AppTheme::current();
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppGradients::accent(theme, QRectF(0, 0, 64, 64)));
    // The 40-pixel icon at offset 12 is centred, as 12 + 40 + 12 = 64.
    p.drawEllipse(QRectF(2, 2, 60, 60));
    p.drawPixmap(12, 12, AppIcons::pixmap(QStringLiteral("pets"), Qt::white, 40, 1.0));
    p.end();
    return QIcon(pixmap);
}

void TrayHost::initTray() {
    try {
        // A missing tray takes the same path as a failed step: m_trayReady and m_closeToTray stay
        // false, so the event filter lets the window close normally.
        if (!m_tray->isAvailable()) throw StateError(QStringLiteral("no system tray on this desktop"));
        m_tray->setIcon(loadIcon());
        m_tray->setToolTip(QStringLiteral("Tamora赛博陪伴"));
        m_tray->show();
        m_trayReady = true;
        m_scope.trayReadyProvider().set(true);
        m_closeToTray = true;
        // Must follow m_trayReady = true, because rebuildMenu returns at once without it.
        rebuildMenu();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("[TrayHost] tray init skipped: ") + errorText(e));
    }
}

bool TrayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close && m_trayReady && m_closeToTray) {
        // Ignoring the event tells Qt that the close was refused, and returning true keeps it from
        // reaching the window's own handler.
        event->ignore();
        try {
            m_window->hide();
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("[TrayHost] hide window on close failed: ") + errorText(e));
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> TrayHost::rebuildMenu() {
    if (!m_trayReady) co_return;
    QPointer<TrayHost> self(this);
    const int generation = ++m_generation;
    const AppMode mode = m_scope.appModeProvider().state();
    std::optional<QString> token;
    try {
        token = co_await UniCloudClient::instance().tokenStore().read();
    } catch (const std::exception& e) {
        if (self) debugLog(QStringLiteral("[TrayHost] menu rebuild failed: ") + errorText(e));
        co_return;
    }
    if (!self || generation != m_generation) co_return;
    const bool signedIn = token && !token->isEmpty();
    // A pet stepped aside for a fullscreen window counts as hidden: the row offers to show it.
    const FullscreenAvoidance& avoidance = m_scope.fullscreenAvoidanceProvider();
    const bool petVisible = m_scope.desktopPetVisibilityProvider().state() && !avoidance.hidingPet();
    // The autostart row shows what the session will really do, read again for every menu.
    // A desktop that cannot tell fullscreen windows (native Wayland) is not offered the switch.
    const AppMenuDesktopRows desktopRows{.hideOnFullscreen = avoidance.enabled(),
                                         .autostart = createAutostart()->isEnabled(),
                                         .fullscreenWatch = avoidance.monitorSupported()};
    m_entries = buildAppMenuEntries(mode == AppMode::pet, m_scope.petScaleProvider().state(), signedIn,
                                    {.petVisible = petVisible, .desktopRows = desktopRows});
}

QCoro::Task<> TrayHost::showPopup() {
    // Further presses are ignored until the chosen action has finished too, not just until the
    // popup closes.
    if (m_menuShowing || m_entries.isEmpty()) co_return;
    QPointer<TrayHost> self(this);
    QPointer<AppScope> scope(&m_scope);
    m_menuShowing = true;
    std::optional<WindowsTrayMenuResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_controller->show(m_entries, m_scope.petScaleProvider().state());
        if (self && scope && result) {
            // The size is applied before the action, so a zoom key steps from where the slider was
            // left: with the slider at 120, zooming in starts from 120.
            if (result->scale != m_scope.petScaleProvider().state()) {
                m_scope.petScaleProvider().setScalePercent(result->scale);
            }
            if (const auto action = appMenuActionForKey(result->key.value_or(QString()))) {
                co_await handleAppMenuAction(*scope, *action);
            }
        }
    } catch (...) {
        // Kept until the flag is reset and the menu rebuilt; otherwise a failed action would leave
        // m_menuShowing set and block later presses.
        failure = std::current_exception();
    }
    if (self) {
        m_menuShowing = false;
        rebuildMenu();
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace tamora
