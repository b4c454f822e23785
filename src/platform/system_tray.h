#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tamora {

// The desktop's notification-area icon.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False on a desktop without a notification area (a bare X server, for one).
    virtual bool isAvailable() const = 0;
    // Each throws StateError when the tray refuses.
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void show() = 0;
    virtual void remove() = 0;

Q_SIGNALS:
    void leftMouseDown();
    void rightMouseDown();
};


} // namespace tamora
