/*
 * Keeps a wanted input region for one widget and sends it to the X server through
 * setXcbShapeRegion. The setters store the region, or its absence, and apply() pushes that state
 * to the widget's current window. An event filter on the widget calls apply() again when the
 * native window changes or is shown, so a stored region outlives a single native window. Without
 * XCB support, create() returns null and apply() does nothing.
 */
#include "platform/qt/widgets/xcb_window_input_shape.h"

#include "platform/qt/widgets/xcb_shape_region.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#ifdef TAMORA_HAVE_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace tamora {

namespace {
#ifdef TAMORA_HAVE_XCB
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
#endif
} // namespace

std::unique_ptr<XcbWindowInputShape> XcbWindowInputShape::create(QWidget& window) {
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (!connection) return nullptr;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!shape || !shape->present) return nullptr;
    return std::unique_ptr<XcbWindowInputShape>(new XcbWindowInputShape(window));
#else
    (void)window;
    return nullptr;
#endif
}

XcbWindowInputShape::XcbWindowInputShape(QWidget& window) : m_window(&window) {
    window.installEventFilter(this);
}

void XcbWindowInputShape::setInputRegion(const QRegion& region) {
    // An absent region never equals a given one, so even an empty region is sent the first time.
    if (m_region == region) return;
    m_region = region;
    apply();
}

void XcbWindowInputShape::clearInputRegion() {
    if (!m_region) return;
    m_region.reset();
    apply();
}

bool XcbWindowInputShape::eventFilter(QObject* watched, QEvent* event) {
    // A style change replaces the native window, which starts without a shape.
    if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
        if (m_region) apply();
    }
    return QObject::eventFilter(watched, event);
}

void XcbWindowInputShape::apply() {
#ifdef TAMORA_HAVE_XCB
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    // With no window yet the region stays in m_region, and a later WinIdChange or Show event sends
    // it.
    if (!handle) return;
    // No input shape: the window's own rectangle takes the mouse, whatever its size.
    setXcbShapeRegion(x11Connection(), static_cast<std::uint32_t>(handle->winId()), true, m_region,
                      handle->devicePixelRatio());
#endif
}

} // namespace tamora
