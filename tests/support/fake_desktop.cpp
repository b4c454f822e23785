/*
 * Window operations that go through op() log their name and may be made to throw before any field
 * changes, so a forced failure leaves the remembered state as it was. The screen and channel fakes
 * answer from what a test put in them. FakeDesktop plugs all of these into the process-wide
 * platform slots and takes them out again when destroyed.
 */
#include "support/fake_desktop.h"

#include "base/errors.h"

#include <QTimer>

namespace tamora::test {

void FakeWindowService::op(QStringView name) const {
    // bounds() is const yet must be logged and counted too, hence the cast.
    auto* self = const_cast<FakeWindowService*>(this);
    self->calls.append(name.toString());
    // With failAfter at 2, the first two calls of the named operation pass and count it down to 0;
    // the third and later ones throw until failOn is cleared.
    if (!failOn.isEmpty() && name == failOn) {
        if (self->failAfter > 0) {
            --self->failAfter;
            return;
        }
        throw PlatformException(name.toString() + u" failed");
    }
}

void FakeWindowService::waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) {
    op(u"waitUntilReadyToShow");
    if (options.size) rect.setSize(*options.size);
    if (options.backgroundColor) background = options.backgroundColor;
    skipTaskbar = options.skipTaskbar;
    title = options.title;
    // Runs `ready` from the event loop, not inside this call, so a test must spin the loop;
    // destroying the window first drops it.
    QTimer::singleShot(0, this, [ready = std::move(ready)] { ready(); });
}

QRectF FakeWindowService::bounds() const {
    op(u"bounds");
    return rect;
}

void FakeWindowService::setBounds(const QRectF& bounds) {
    op(u"setBounds");
    rect = bounds;
    boundsHistory.append(bounds);
}

void FakeWindowService::setIgnoreMouseEvents(bool ignore, bool) {
    op(u"setIgnoreMouseEvents");
    ignoreMouse = ignore;
    ignoreHistory.append(ignore);
}

std::vector<ScreenDisplay> FakeScreenService::displays() const {
    if (failing) throw PlatformException(QStringLiteral("display list unavailable"));
    return list;
}

QVariant FakeNativeChannel::invokeMethod(const QString& method, const QVariantMap& arguments) {
    calls.append({method, arguments});
    auto it = handlers.find(method);
    if (it == handlers.end()) {
        throw MissingPluginException(u"No implementation found for method " + method + u" on channel " + m_name);
    }
    return it->second(arguments);
}

ScreenDisplay makeDisplay(const QString& name, const QRectF& full, std::optional<QRectF> work) {
    const QRectF area = work.value_or(full);
    return ScreenDisplay{name, full.size(), area.topLeft(), area.size(), 1.0};
}

FakeDesktop::FakeDesktop() : m_previous(desktopPlatform()) {
    screens.list = {makeDisplay(QStringLiteral("DISPLAY1"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040))};
    desktopPlatform() = DesktopPlatform{&window, &screens, &frameChannel, &mouseChannel};
    WindowController::setInstanceForTesting(&controller);
}

FakeDesktop::~FakeDesktop() {
    // Both globals are reset before the members they point to are destroyed.
    WindowController::setInstanceForTesting(nullptr);
    desktopPlatform() = m_previous;
}

} // namespace tamora::test
