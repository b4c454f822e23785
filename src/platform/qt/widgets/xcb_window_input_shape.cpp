/*
 * Limits the mouse input of a widget's X11 window to a region through the SHAPE extension. The
 * setters store the wanted region and call apply(), which sends it to the current native window;
 * the event filter calls apply() again when that window is replaced or shown. The stored region is
 * therefore the lasting state, and the shape on the server is a copy of it.
 */
#include "platform/qt/widgets/xcb_window_input_shape.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <vector>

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
    // The reply belongs to xcb's extension cache and must not be freed.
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
    // An empty region is not the same as an absent one: it sends zero rectangles, and the whole
    // window lets the mouse through.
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
    xcb_connection_t* connection = x11Connection();
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    // Before the native window exists the region just stays stored; the filter sends it on a later
    // WinIdChange or Show.
    if (!connection || !handle) return;
    const auto id = static_cast<xcb_window_t>(handle->winId());
    if (!m_region) {
        // No input shape: the window's own rectangle takes the mouse, whatever its size.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const qreal dpr = handle->devicePixelRatio();
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(static_cast<std::size_t>(m_region->rectCount()));
        for (const QRect& r : *m_region) {
            // Rounds outwards so that partly covered device pixels count. QRect's right and bottom
            // are inclusive, hence the +1 and -1: at 1.5, left 1 and right 2 span 1.5 to 4.5 and
            // become pixels 1 to 4.
            const QRect d(QPoint(qFloor(r.left() * dpr), qFloor(r.top() * dpr)),
                          QPoint(qCeil((r.right() + 1) * dpr) - 1, qCeil((r.bottom() + 1) * dpr) - 1));
            rects.push_back(xcb_rectangle_t{static_cast<int16_t>(d.x()), static_cast<int16_t>(d.y()),
                                            static_cast<uint16_t>(d.width()), static_cast<uint16_t>(d.height())});
        }
        // After rounding, neighbouring rectangles can share a pixel, so no ordering is promised to
        // the server.
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(connection);
#endif
}

} // namespace tamora
