/*
 * Both functions call a named native channel and treat its absence as normal. Only the mouse
 * switch has a second route: a boolean true ends it early, and otherwise it runs on to the window
 * service.
 */
#include "core/window/window_mouse_events.h"

#include "base/log.h"
#include "platform/desktop_platform.h"
#include "platform/native_channel.h"
#include "platform/window_service.h"

namespace tamora {

void setWindowIgnoreMouseEvents(bool ignore) {
    try {
        const QVariant result = invokeNativeMethod(ChannelNames::windowMouseEvents, QStringLiteral("setIgnoreMouseEvents"),
                                                   {{QStringLiteral("ignore"), ignore}});
        // The type is checked first because QVariant would also convert a non-zero number to true;
        // an answer of another type must still reach the fallback.
        if (result.metaType().id() == QMetaType::Bool && result.toBool()) {
            return;
        }
    } catch (const MissingPluginException&) {
        // A host without the channel: the window service does the job.
    } catch (const PlatformException& e) {
        debugLog(u"[WindowMouseEvents] native style update failed: " + e.message());
    }
    windowService().setIgnoreMouseEvents(ignore, false);
}

void restoreNormalFrame() {
    try {
        invokeNativeMethod(ChannelNames::windowFrame, QStringLiteral("restoreNormalFrame"));
    } catch (const MissingPluginException&) {
    } catch (const PlatformException& e) {
        debugLog(u"[WindowFrame] native frame restore failed: " + e.message());
    }
}

} // namespace tamora
