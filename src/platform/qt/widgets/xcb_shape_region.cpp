/*
 * Turns a logical region into device-pixel rectangles and sends them to the X server as a window's
 * input or bounding shape.
 */
#include "platform/qt/widgets/xcb_shape_region.h"

#include <QtMath>

#include <vector>

#ifdef TAMORA_HAVE_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace tamora {

void setXcbShapeRegion(void* connection, std::uint32_t window, bool input, const std::optional<QRegion>& region,
                       qreal dpr) {
#ifdef TAMORA_HAVE_XCB
    auto* c = static_cast<xcb_connection_t*>(connection);
    if (!c) return;
    const auto kind = input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
    if (!region) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(static_cast<std::size_t>(region->rectCount()));
        for (const QRect& r : *region) {
            // QRect's right() and bottom() are inclusive, hence the + 1 and - 1. At 1.5, columns 1
            // to 3 span 1.5 to 6 and become 1 to 5, so no partly covered pixel is lost.
            const QRect d(QPoint(qFloor(r.left() * dpr), qFloor(r.top() * dpr)),
                          QPoint(qCeil((r.right() + 1) * dpr) - 1, qCeil((r.bottom() + 1) * dpr) - 1));
            rects.push_back(xcb_rectangle_t{static_cast<int16_t>(d.x()), static_cast<int16_t>(d.y()),
                                            static_cast<uint16_t>(d.width()), static_cast<uint16_t>(d.height())});
        }
        // A present but empty region sends no rectangles and leaves an empty shape, unlike an
        // absent one.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                             static_cast<uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(c);
#else
    Q_UNUSED(connection);
    Q_UNUSED(window);
    Q_UNUSED(input);
    Q_UNUSED(region);
    Q_UNUSED(dpr);
#endif
}

} // namespace tamora
