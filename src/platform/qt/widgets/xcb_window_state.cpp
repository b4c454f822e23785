#include "platform/qt/widgets/xcb_window_state.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#ifdef TAMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace tamora {

std::uint32_t xcbAtom(void* connection, const char* name) {
#ifdef TAMORA_HAVE_XCB
    auto* c = static_cast<xcb_connection_t*>(connection);
    if (!c) return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
#else
    Q_UNUSED(connection);
    Q_UNUSED(name);
    return 0;
#endif
}

XcbWindowHandle xcbWindowOf(QWidget& window) {
#ifdef TAMORA_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return {};
    // Ask the QWindow, not the widget: after a style change the widget may still report the id
    // of the native window that was replaced.
    QWindow* handle = window.windowHandle();
    if (!handle) {
        window.winId();
        handle = window.windowHandle();
    }
    if (!handle) return {};
    return {x11->connection(), static_cast<std::uint32_t>(handle->winId())};
#else
    Q_UNUSED(window);
    return {};
#endif
}

// Taskbars read _NET_WM_STATE_SKIP_TASKBAR. An unmapped window carries it as a property (Qt keeps
// states it finds there when it maps the window); a mapped one asks the window manager with a
// client message, because the manager owns the property then.
void setXcbSkipTaskbar(QWidget& window, bool skip) {
#ifdef TAMORA_HAVE_XCB
    const XcbWindowHandle handle = xcbWindowOf(window);
    if (!handle.connection) return;
    auto* connection = static_cast<xcb_connection_t*>(handle.connection);
    const xcb_window_t id = handle.window;
    const xcb_atom_t state = xcbAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = xcbAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = xcbAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;
    if (!window.isVisible()) {
        if (skip) {
            const xcb_atom_t atoms[] = {skipTaskbar, skipPager};
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, atoms);
        }
    } else {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        message.data.data32[1] = skipTaskbar;
        message.data.data32[2] = skipPager;
        message.data.data32[3] = 1; // from a normal application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(skip);
#endif
}

} // namespace tamora
