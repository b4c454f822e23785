#pragma once

#include "core/app/app_mode.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tamora {

class AppScope;
class TrayHost;

// The root view and the app's one window: shows exactly the shell the current mode names and
// swaps it when the mode changes (there is no page stack).
class TamoraApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMainWidth = 480;
    static constexpr int kMainHeight = 760;

    explicit TamoraApp(AppScope& scope, QWidget* parent = nullptr);
    ~TamoraApp() override;

    QWidget* currentShell() const { return m_shell; }
    TrayHost* trayHost() const { return m_trayHost; }
    AppMode shownMode() const { return m_shownMode; }

    // Gives the shown views the colours of the theme now installed.
    void restyle();

private:
    void showShellFor(AppMode mode);

    AppScope& m_scope;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_shell;
    AppMode m_shownMode = AppMode::home;
    TrayHost* m_trayHost = nullptr;
};

} // namespace tamora
