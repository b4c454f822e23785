/*
 * Asks the X server about windows through a private xcb connection, opened in the constructor and
 * closed in the destructor. Each query sends a request and blocks for its reply, then copies what
 * it needs into Qt types and frees the reply. Without a connection, or in a build without
 * TAMORA_HAVE_XCB, queries return their starting value: an empty region, list, rectangle or image,
 * and true for acceptsFocus.
 */
#include "support/x11_probe.h"

#include <cstdlib>
#include <cstring>

#ifdef TAMORA_HAVE_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace tamora::test {

#ifdef TAMORA_HAVE_XCB
namespace {
// The class stores the connection as void*, which keeps xcb types out of the header.
xcb_connection_t* conn(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

// The 0 is only_if_exists, so the server creates a name it does not know yet; XCB_ATOM_NONE comes
// back only when the request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}
} // namespace
#endif

X11Probe::X11Probe() {
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // still has to be disconnected. m_connection then stays null, which is what connected() and
    // the queries test.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
#endif
}

X11Probe::~X11Probe() {
#ifdef TAMORA_HAVE_XCB
    if (m_connection) xcb_disconnect(conn(m_connection));
#endif
}

// Unites the server's rectangles into one region. An empty result can mean a shape with no area, a
// failed request or no connection, so check connected() before relying on it.
QRegion X11Probe::shape(std::uint32_t window, Shape kind) const {
    QRegion region;
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    if (!c) return region;
    const auto shapeKind = kind == Shape::input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING;
    if (xcb_shape_get_rectangles_reply_t* reply =
            xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, shapeKind), nullptr)) {
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i) {
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        }
        // xcb replies are malloc'ed and belong to the caller; rects points into this one, so it is
        // freed after the loop.
        std::free(reply);
    }
#else
    Q_UNUSED(window);
    Q_UNUSED(kind);
#endif
    return region;
}

// Searches two levels, the root's children and their children. A client deeper in the tree is not
// found.
QList<std::uint32_t> X11Probe::windowsOfProcess(qint64 pid) const {
    QList<std::uint32_t> out;
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    if (!c) return out;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // A window manager reparents: look at the window itself and at its children.
        QList<xcb_window_t> candidates{children[i]};
        // A window can vanish between the two requests; the reply is then null and only the outer
        // window remains a candidate.
        if (xcb_query_tree_reply_t* inner = xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr)) {
            const xcb_window_t* kids = xcb_query_tree_children(inner);
            for (int k = 0; k < xcb_query_tree_children_length(inner); ++k) candidates << kids[k];
            std::free(inner);
        }
        for (xcb_window_t w : candidates) {
            xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            // Viewable requires every ancestor to be mapped too, so a client inside an unmapped
            // frame is skipped. free accepts the null left by a failed request.
            const bool mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            if (!mapped) continue;
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            // A missing property comes back with format 0, so format and byte length are checked
            // before the value is read as one 32-bit number.
            if (p && p->format == 32 && xcb_get_property_value_length(p) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(p)) == static_cast<uint32_t>(pid)) {
                out << w;
            }
            std::free(p);
        }
    }
    std::free(tree);
#else
    Q_UNUSED(pid);
#endif
    return out;
}

QRect X11Probe::geometry(std::uint32_t window) const {
    QRect rect;
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    if (!c) return rect;
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
        // The geometry reply gives a position relative to the parent, which may be a window
        // manager's frame. Translating the window's own (0, 0) gives root coordinates: a
        // borderless client at (4, 24) in a borderless frame at (100, 100) yields (104, 124).
        if (xcb_translate_coordinates_reply_t* at =
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr)) {
            rect = QRect(at->dst_x, at->dst_y, g->width, g->height);
            std::free(at);
        }
        std::free(g);
    }
#else
    Q_UNUSED(window);
#endif
    return rect;
}

bool X11Probe::acceptsFocus(std::uint32_t window) const {
    bool accepts = true; // no hint: the window manager may focus it
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    if (!c) return accepts;
    if (xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr)) {
        // Only the first two 32-bit fields are used, so 8 bytes are enough.
        if (p->format == 32 && xcb_get_property_value_length(p) >= 8) {
            const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(p));
            // Flags 1 with input 0 gives false; flags 2 with input 0 stays true, because the input
            // field counts only when bit 0 is set.
            if (hints[0] & 1u) accepts = hints[1] != 0; // InputHint flag, then the input field
        }
        std::free(p);
    }
#else
    Q_UNUSED(window);
#endif
    return accepts;
}

// Returns a null image when the request fails, which includes a rectangle reaching beyond the root
// window, since X rejects that instead of clipping it.
QImage X11Probe::grab(const QRect& rect) const {
    QImage image;
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    if (!c || rect.isEmpty()) return image;
    if (xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(rect.x()),
                          static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                          static_cast<uint16_t>(rect.height()), ~0u),
            nullptr)) {
        // A 24-bit TrueColor root (Xvfb, Xorg): 32 bits per pixel, BGRx.
        const uint8_t* data = xcb_get_image_data(reply);
        // Four bytes per pixel are expected, so a 10 x 10 grab needs 400; a shorter reply leaves
        // the image null instead of being read past its end.
        if (xcb_get_image_data_length(reply) >= rect.width() * rect.height() * 4) {
            // This QImage constructor only wraps the reply's memory, so copy() must take the
            // pixels before the free below.
            image = QImage(data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32).copy();
        }
        std::free(reply);
    }
#else
    Q_UNUSED(rect);
#endif
    return image;
}

} // namespace tamora::test
