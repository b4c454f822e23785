/*
 * Wraps one QSystemTrayIcon, owned as a QObject child, and translates its activation reasons into
 * the tray's mouse signals.
 */
#include "platform/qt/widgets/qt_system_tray.h"

#include "base/errors.h"

#include <QSystemTrayIcon>

namespace tamora {

QtSystemTray::QtSystemTray(QObject* parent) : SystemTray(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger: Q_EMIT leftMouseDown(); break;
        case QSystemTrayIcon::Context: Q_EMIT rightMouseDown(); break;
        // Double and middle clicks emit nothing.
        default: break;
        }
    });
}

bool QtSystemTray::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtSystemTray::setIcon(const QIcon& icon) {
    // Checked before the icon is touched, so a failed load leaves the previous one in place.
    if (icon.isNull()) throw StateError(QStringLiteral("the tray icon could not be loaded"));
    m_icon->setIcon(icon);
}

void QtSystemTray::setToolTip(const QString& text) {
    m_icon->setToolTip(text);
}

void QtSystemTray::show() {
    m_icon->show();
}

void QtSystemTray::remove() {
    // Only hides: icon and tooltip are kept, so show() can bring the entry back.
    m_icon->hide();
}

} // namespace tamora
