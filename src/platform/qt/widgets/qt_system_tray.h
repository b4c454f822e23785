#pragma once

#include "platform/system_tray.h"

class QSystemTrayIcon;

namespace tamora {

// The notification-area icon through QSystemTrayIcon. A left click and a right click are both
// reported as soon as Qt reports them (Qt gives no separate button-down event).
class QtSystemTray final : public SystemTray {
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);

    bool isAvailable() const override;
    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void show() override;
    void remove() override;

private:
    QSystemTrayIcon* m_icon;
};

} // namespace tamora
