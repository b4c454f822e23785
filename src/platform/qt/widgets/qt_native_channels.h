#pragma once

#include "platform/native_channel.h"

#include <QObject>

#include <memory>

namespace tamora {

class QtWindowService;
class WindowInputShape;
class WindowVisibleShape;

// "tamora/window_frame": restoreNormalFrame.
class QtWindowFrameChannel final : public NativeChannel {
public:
    explicit QtWindowFrameChannel(QtWindowService& window) : m_window(window) {}
    QString name() const override { return ChannelNames::windowFrame; }
    QVariant invokeMethod(const QString& method, const QVariantMap& arguments) override;

private:
    QtWindowService& m_window;
};

// "tamora/window_mouse_events": setIgnoreMouseEvents {"ignore": bool} → true when applied.
class QtWindowMouseEventsChannel final : public NativeChannel {
public:
    explicit QtWindowMouseEventsChannel(QtWindowService& window) : m_window(window) {}
    QString name() const override { return ChannelNames::windowMouseEvents; }
    QVariant invokeMethod(const QString& method, const QVariantMap& arguments) override;

private:
    QtWindowService& m_window;
};


// The native side of one top-level widget: its window service, both channels, its input shape
// (X11's where the display has one, else native Wayland's input region; the composition root hands
// in another platform's) and (X11) its shape for desktops without a compositor, installed as the
// desktop platform while it lives (and uninstalled when the widget goes).
class QtDesktopPlatform final : public QObject {
    Q_OBJECT
public:
    explicit QtDesktopPlatform(QWidget& window);
    QtDesktopPlatform(QWidget& window, std::unique_ptr<WindowInputShape> inputShape);
    ~QtDesktopPlatform() override;

    QtWindowService& windowService() { return *m_window; }

private:
    QtWindowService* m_window;
    QtWindowFrameChannel m_frame;
    QtWindowMouseEventsChannel m_mouse;
    std::unique_ptr<WindowInputShape> m_inputShape;
    std::unique_ptr<WindowVisibleShape> m_visibleShape;
};

} // namespace tamora
