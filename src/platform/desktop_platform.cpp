/*
 * Holds the one process-wide set of window-related services and gives checked access to it. The
 * accessors read the current pointer on each call, so a service installed or replaced later is
 * picked up by the next call. A null pointer becomes an exception here instead of a null
 * dereference in the caller.
 */
#include "platform/desktop_platform.h"

#include "base/errors.h"
#include "platform/native_channel.h"
#include "platform/window_service.h"

namespace tamora {

DesktopPlatform& desktopPlatform() {
    static DesktopPlatform platform;
    return platform;
}

WindowService& windowService() {
    WindowService* window = desktopPlatform().window;
    if (!window) {
        throw StateError(QStringLiteral("no native window"));
    }
    return *window;
}

ScreenService& screenService() {
    if (ScreenService* screens = desktopPlatform().screens) {
        return *screens;
    }
    throw StateError(QStringLiteral("no screen service"));
}

// An unknown channel name and a known name with nothing installed both leave channel null and end
// in the same exception. Exceptions thrown by the channel itself pass through to the caller.
QVariant invokeNativeMethod(const QString& name, const QString& method, const QVariantMap& arguments) {
    const DesktopPlatform& platform = desktopPlatform();
    NativeChannel* channel = nullptr;
    if (name == ChannelNames::windowFrame) {
        channel = platform.windowFrameChannel;
    } else if (name == ChannelNames::windowMouseEvents) {
        channel = platform.windowMouseEventsChannel;
    }
    if (!channel) {
        throw MissingPluginException(u"No implementation found for method " + method + u" on channel " + name);
    }
    return channel->invokeMethod(method, arguments);
}

} // namespace tamora
