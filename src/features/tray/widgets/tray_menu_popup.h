#pragma once

#include "platform/tray_menu_channel.h"

#include <QPointer>
#include <QWidget>

namespace tamora {

// Our own stand-in for the native tray popup: a rounded menu near the pointer with the items,
// dividers, the header, and the pet-size row (slider plus zoom keys). Speaks the tray-menu
// channel: "show" completes when the popup closes, slider moves are sent as "scaleChanged".
class TrayMenuPopupChannel final : public TrayMenuChannel {
    Q_OBJECT
public:
    explicit TrayMenuPopupChannel(QObject* parent = nullptr);
    ~TrayMenuPopupChannel() override;

    QCoro::Task<Reply> invokeShow(const QVariantMap& arguments) override;

    // The popup while it is open (tests drive it).
    QWidget* popup() const { return m_popup; }

private:
    QPointer<QWidget> m_popup;
};

} // namespace tamora
