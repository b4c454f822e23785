/*
 * Keeps track of the active window on an X11 desktop and whether it covers the screen. The
 * constructor proceeds only if the window manager advertises the needed atoms; it then selects
 * property events on the root window, hooks into Qt's native event stream and takes a first
 * reading. From then on, the events that matter lead to refresh(), which asks the server for the
 * whole state anew instead of trusting the event, moves the watch to the current active window and
 * emits changed() when the result differs. Its queries wait for the server's replies, so each
 * refresh costs several round trips.
 */
#include "platform/qt/widgets/xcb_fullscreen_monitor.h"

#include "base/log.h"
#include "platform/qt/widgets/xcb_window_state.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <vector>

#ifdef TAMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace tamora {

namespace {
#ifdef TAMORA_HAVE_XCB
// The 32-bit items of a window property (at most 1024 of them).
std::vector<uint32_t> readList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // Stays empty when the property is absent, has another type or the request fails, so callers
    // cannot tell these cases apart.
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    if (!reply) return out;
    if (reply->format == 32) {
        const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes: three atoms give 12, and 12 / 4 = 3 items. The data lives
        // inside the reply, so it is copied before the reply is freed.
        out.assign(items, items + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

// Adds `events` of `window` to what this client already listens to there.
void listenTo(xcb_connection_t* c, xcb_window_t window, uint32_t events) {
    // Setting an event mask replaces this client's previous one for the window, and Qt shares this
    // connection. Without the bits already selected, Qt would stop getting its own events from
    // there.
    uint32_t mask = events;
    if (xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
        mask |= attrs->your_event_mask;
        std::free(attrs);
    } else {
        return; // the window is gone already
    }
    // A window that vanishes in between only earns an error, which is dropped here.
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
    }
}
#endif
} // namespace

XcbFullscreenMonitor::XcbFullscreenMonitor(QObject* parent) : FullscreenMonitor(parent) {
#ifdef TAMORA_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        logError(u"FullscreenWatch", u"start", QStringLiteral("not an X11 desktop; fullscreen windows cannot be told here"));
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    m_activeAtom = xcbAtom(c, "_NET_ACTIVE_WINDOW");
    m_stateAtom = xcbAtom(c, "_NET_WM_STATE");
    m_fullscreenAtom = xcbAtom(c, "_NET_WM_STATE_FULLSCREEN");
    const std::vector<uint32_t> supported = readList(c, m_root, xcbAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    const auto has = [&](uint32_t atom) { return std::find(supported.begin(), supported.end(), atom) != supported.end(); };
    // A missing _NET_SUPPORTED list is empty, so both lookups fail and the monitor stays idle,
    // with no filter installed.
    if (m_activeAtom == XCB_ATOM_NONE || !has(m_activeAtom) || !has(m_fullscreenAtom)) {
        logError(u"FullscreenWatch", u"start",
                 QStringLiteral("the window manager does not report the active window or fullscreen windows (EWMH); "
                                "the pet stays on top of fullscreen windows"));
        return;
    }
    m_supported = true;
    // Events are selected before the first reading, so a change that happens in between still
    // arrives as an event and is not lost.
    listenTo(c, m_root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    QCoreApplication::instance()->installNativeEventFilter(this);
    refresh();
#endif
}

XcbFullscreenMonitor::~XcbFullscreenMonitor() {
    // m_supported is set only on the path that installs the filter. The application object may
    // already be gone at exit.
    if (m_supported && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XcbFullscreenMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef TAMORA_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events another client sent with SendEvent; clearing it treats them like
    // the server's own.
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if ((property->window == m_root && property->atom == m_activeAtom) ||
            (property->window == m_watched && m_watched != 0 && property->atom == m_stateAtom)) {
            refresh();
        }
        break;
    }
    // The active window itself went away or out of sight: a window manager with no other window
    // to activate may leave _NET_ACTIVE_WINDOW naming it, and nothing else would tell.
    case XCB_UNMAP_NOTIFY:
        if (m_watched != 0 && static_cast<const xcb_unmap_notify_event_t*>(message)->window == m_watched) refresh();
        break;
    case XCB_DESTROY_NOTIFY:
        if (m_watched != 0 && static_cast<const xcb_destroy_notify_event_t*>(message)->window == m_watched) {
            // Forgetting the id lets watch() treat even the same number as new. Otherwise its
            // early return would skip selecting events if the root property still names that
            // window.
            m_watched = 0;
            refresh();
        }
        break;
    default: break;
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // Qt still handles the event as usual
}

void XcbFullscreenMonitor::watch(std::uint32_t window) {
#ifdef TAMORA_HAVE_XCB
    // The previous window keeps its event selection; its later events are ignored because they no
    // longer match m_watched.
    if (window == m_watched) return;
    m_watched = window;
    if (window != 0) {
        listenTo(static_cast<xcb_connection_t*>(m_connection), window,
                 XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
#else
    Q_UNUSED(window);
#endif
}

void XcbFullscreenMonitor::refresh() {
#ifdef TAMORA_HAVE_XCB
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    const std::vector<uint32_t> active = readList(c, m_root, m_activeAtom, XCB_ATOM_WINDOW);
    const uint32_t window = active.empty() ? 0 : active.front();
    // Watching starts before the state is read, so a switch to fullscreen during the reading
    // triggers another refresh.
    watch(window);
    quint64 fullscreen = 0;
    QRectF bounds;
    // Only a window still on screen covers anything (a destroyed one answers nothing).
    bool shown = false;
    if (window != 0) {
        if (xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
            // Viewable means the window and all its ancestors are mapped, so a window inside an
            // unmapped frame does not count as shown.
            shown = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
        }
    }
    if (shown) {
        const std::vector<uint32_t> states = readList(c, window, m_stateAtom, XCB_ATOM_ATOM);
        if (std::find(states.begin(), states.end(), m_fullscreenAtom) != states.end()) {
            fullscreen = window;
            if (xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
                // Geometry positions are relative to the parent, often a window manager's frame,
                // so the window's origin is translated to root coordinates. If either request
                // fails, the window is still reported as fullscreen, with empty bounds.
                if (xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
                        c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr)) {
                    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
                    // From device to logical pixels: a width of 3840 at ratio 2 becomes 1920.
                    bounds = QRectF(at->dst_x / ratio, at->dst_y / ratio, geometry->width / ratio, geometry->height / ratio);
                    std::free(at);
                }
                std::free(geometry);
            }
        }
    }
    if (fullscreen == m_fullscreen && bounds == m_bounds) return;
    m_fullscreen = fullscreen;
    m_bounds = bounds;
    Q_EMIT changed();
#endif
}

} // namespace tamora
