#include "platform/qt/widgets/qt_system_tray.h"

#include "core/common/errors.h"

#include <QSystemTrayIcon>

namespace tamora {

namespace {
std::function<std::unique_ptr<SystemTray>()>& factory() {
    static std::function<std::unique_ptr<SystemTray>()> f;
    return f;
}
} // namespace

std::unique_ptr<SystemTray> createSystemTray() {
    if (factory()) return factory()();
    return std::make_unique<QtSystemTray>();
}

void setSystemTrayFactoryForTesting(std::function<std::unique_ptr<SystemTray>()> f) {
    factory() = std::move(f);
}

QtSystemTray::QtSystemTray(QObject* parent) : SystemTray(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger: Q_EMIT leftMouseDown(); break;
        case QSystemTrayIcon::Context: Q_EMIT rightMouseDown(); break;
        default: break;
        }
    });
}

bool QtSystemTray::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtSystemTray::setIcon(const QIcon& icon) {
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
    m_icon->hide();
}

} // namespace tamora
