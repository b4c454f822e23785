#pragma once

#include "features/tray/app_menu.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace tamora {

class AppScope;
class SystemTray;
class TrayMenuChannel;
class WindowsTrayMenuController;

// The tray icon for the life of the app, in every mode: a click opens the tray popup with the
// app menu and the pet-size slider; closing the window hides it to the tray. Without a
// notification area the app runs without a tray and closing the window quits as usual.
class TrayHost final : public QObject {
    Q_OBJECT
public:
    TrayHost(AppScope& scope, QWidget& window, std::unique_ptr<SystemTray> tray,
             std::unique_ptr<TrayMenuChannel> menuChannel, QObject* parent = nullptr);
    ~TrayHost() override;

    bool isTrayReady() const { return m_trayReady; }
    bool isMenuShowing() const { return m_menuShowing; }
    const QList<AppMenuEntry>& entries() const { return m_entries; }
    TrayMenuChannel& menuChannel() { return *m_menuChannel; }

    QCoro::Task<> rebuildMenu();
    QCoro::Task<> showPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initTray();
    QIcon loadIcon() const;

    AppScope& m_scope;
    QPointer<QWidget> m_window;
    std::unique_ptr<SystemTray> m_tray;
    std::unique_ptr<TrayMenuChannel> m_menuChannel;
    WindowsTrayMenuController* m_controller;
    bool m_trayReady = false;
    bool m_closeToTray = false;
    bool m_menuShowing = false;
    int m_generation = 0;
    QList<AppMenuEntry> m_entries;
};

} // namespace tamora
