/*
 * Connects the app's named channels and shared desktop platform record to one widget. A channel
 * call is checked by method name, then passed to QtWindowService. QtDesktopPlatform builds the
 * service, channels and shapes and publishes plain pointers to them in desktopPlatform(), keeping
 * ownership itself; its destructor takes them back.
 */
#include "platform/qt/widgets/qt_native_channels.h"

#include "platform/desktop_platform.h"
#include "platform/qt/widgets/qt_window_mask_input_shape.h"
#include "platform/qt/widgets/qt_window_service.h"
#include "platform/qt/widgets/xcb_window_bounding_shape.h"
#include "platform/qt/widgets/xcb_window_input_shape.h"

namespace tamora {

namespace {
[[noreturn]] void missing(const QString& channel, const QString& method) {
    throw MissingPluginException(u"No implementation found for method " + method + u" on channel " + channel);
}
} // namespace

QVariant QtWindowFrameChannel::invokeMethod(const QString& method, const QVariantMap&) {
    if (method != u"restoreNormalFrame") missing(name(), method);
    m_window.restoreNormalFrame();
    return true;
}

QVariant QtWindowMouseEventsChannel::invokeMethod(const QString& method, const QVariantMap& arguments) {
    if (method != u"setIgnoreMouseEvents") missing(name(), method);
    const QVariant ignore = arguments.value(QStringLiteral("ignore"));
    // The type is checked because toBool() would also convert an integer or a string. A missing
    // "ignore" gives an invalid QVariant and is refused here as well.
    if (ignore.metaType().id() != QMetaType::Bool) {
        throw PlatformException(QStringLiteral("setIgnoreMouseEvents needs a boolean \"ignore\""));
    }
    // False means the widget is already gone; nothing was applied then.
    return m_window.applyMouseTransparency(ignore.toBool());
}

namespace {
// X11: the SHAPE extension's input shape; native Wayland: the surface's input region.
std::unique_ptr<WindowInputShape> defaultInputShape(QWidget& window) {
    // X11 is tried first. The second create() gives null outside Wayland, so the result can be
    // null and the platform then has no input shape.
    if (auto x11 = XcbWindowInputShape::create(window)) return x11;
    return QtWindowMaskInputShape::create(window);
}
} // namespace

QtDesktopPlatform::QtDesktopPlatform(QWidget& window) : QtDesktopPlatform(window, defaultInputShape(window)) {}

// As a child of the widget, this object is deleted with it. m_window must stay declared before the
// two channels, since members are initialised in declaration order and both channels dereference
// it.
QtDesktopPlatform::QtDesktopPlatform(QWidget& window, std::unique_ptr<WindowInputShape> inputShape)
    : QObject(&window), m_window(new QtWindowService(window, this)), m_frame(*m_window), m_mouse(*m_window),
      m_inputShape(std::move(inputShape)) {
    DesktopPlatform& platform = desktopPlatform();
    platform.window = m_window;
    platform.windowFrameChannel = &m_frame;
    platform.windowMouseEventsChannel = &m_mouse;
    platform.inputShape = m_inputShape.get();
    m_visibleShape = XcbWindowBoundingShape::create(window);
    platform.visibleShape = m_visibleShape.get();
}

QtDesktopPlatform::~QtDesktopPlatform() {
    DesktopPlatform& platform = desktopPlatform();
    // Each pointer is cleared only if it is still ours: when a second instance has installed
    // itself since, its entries survive. This runs before the members are destroyed, so the record
    // is not left pointing at them.
    if (platform.window == m_window) platform.window = nullptr;
    if (platform.windowFrameChannel == &m_frame) platform.windowFrameChannel = nullptr;
    if (platform.windowMouseEventsChannel == &m_mouse) platform.windowMouseEventsChannel = nullptr;
    if (m_inputShape && platform.inputShape == m_inputShape.get()) platform.inputShape = nullptr;
    if (m_visibleShape && platform.visibleShape == m_visibleShape.get()) platform.visibleShape = nullptr;
}

} // namespace tamora
