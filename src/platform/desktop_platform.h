#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tamora {

class NativeChannel;
class ScreenService;
class WindowService;
class WindowInputShape;
class WindowVisibleShape;

// The desktop services of the app's one window, installed by the composition root (the window
// service when the root window exists, through PlatformServices::attachWindow; tests install
// fakes). A missing window service
// makes every window operation fail with a logged error instead of crashing; a missing channel
// behaves like a native host without that channel.
struct DesktopPlatform {
    WindowService* window = nullptr;
    ScreenService* screens = nullptr;
    NativeChannel* windowFrameChannel = nullptr;
    NativeChannel* windowMouseEventsChannel = nullptr;
    // Absent where the window system has no input shape.
    WindowInputShape* inputShape = nullptr;
    // Absent where the window system cannot shape what is drawn (or always composites).
    WindowVisibleShape* visibleShape = nullptr;
};

DesktopPlatform& desktopPlatform();

// The installed window service; throws StateError when there is none.
WindowService& windowService();
// The installed screen service; throws StateError when there is none.
ScreenService& screenService();
// Calls `method` on the channel installed under `name`; MissingPluginException when none is.
QVariant invokeNativeMethod(const QString& name, const QString& method, const QVariantMap& arguments = {});

} // namespace tamora
