/*
 * Cuts a window to its visible region while no compositing manager runs, and gives it back its
 * full rectangle while one does. Two inputs meet in apply(): m_needed, which follows the owner of
 * the compositor selection, and m_region, which the caller sets or clears. Each change of either
 * goes through apply(), which sends a shape only if it differs from the last one sent. Showing the
 * window or replacing its native window discards that memory, so the shape is sent again.
 */
#include "platform/qt/widgets/xcb_window_bounding_shape.h"

#include "base/log.h"
#include "platform/qt/widgets/xcb_shape_region.h"
#include "platform/qt/widgets/xcb_window_state.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>

#ifdef TAMORA_HAVE_XCB
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#endif

namespace tamora {

#ifdef TAMORA_HAVE_XCB
namespace {
xcb_connection_t* conn(void* c) {
    return static_cast<xcb_connection_t*>(c);
}

// The screen number of the display Qt opened ("host:0.1" → 1).
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // The search starts at the last colon so that dots in a host name do not count: "my.host:0.1"
    // gives 1. Without a screen part the result is 0.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}
} // namespace
#endif

// Returns null off X11, when the server lacks the Shape or XFixes extension, or when the selection
// atom cannot be had; callers must then do without shaping.
std::unique_ptr<XcbWindowBoundingShape> XcbWindowBoundingShape::create(QWidget& window) {
#ifdef TAMORA_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!shape || !shape->present || !xfixes || !xfixes->present) return nullptr;
    // XFixes answers selection requests only to clients that said which version they speak.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const int number = defaultScreenNumber();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops at the last screen when the number is too high, since stepping past it would leave no
    // valid root to read.
    for (int i = 0; i < number && it.rem > 1; ++i) xcb_screen_next(&it);
    // Each screen has its own compositor selection; for screen 0 it is _NET_WM_CM_S0.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(number);
    const xcb_atom_t selection = xcbAtom(c, name.constData());
    if (selection == XCB_ATOM_NONE) return nullptr;
    return std::unique_ptr<XcbWindowBoundingShape>(
        new XcbWindowBoundingShape(window, c, it.data->root, selection, xfixes->first_event));
#else
    Q_UNUSED(window);
    return nullptr;
#endif
}

XcbWindowBoundingShape::XcbWindowBoundingShape(QWidget& window, void* connection, std::uint32_t root,
                                               std::uint32_t selection, std::uint8_t xfixesEvent)
    : m_window(&window), m_connection(connection), m_root(root), m_selection(selection), m_xfixesEvent(xfixesEvent) {
#ifdef TAMORA_HAVE_XCB
    // Owner changes are selected before readOwner() asks for the current owner, so a compositor
    // that starts or stops in between is still noticed.
    xcb_xfixes_select_selection_input(conn(m_connection), m_root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(conn(m_connection));
#endif
    QCoreApplication::instance()->installNativeEventFilter(this);
    window.installEventFilter(this);
    readOwner();
    debugLog(m_needed ? QStringLiteral("[DesktopShape] no compositor: the pet window is shaped to what it draws")
                      : QStringLiteral("[DesktopShape] a compositor blends the pet window"));
}

XcbWindowBoundingShape::~XcbWindowBoundingShape() {
    // Only the native filter needs removing here: Qt drops an object's ordinary event filters when
    // the filter object is destroyed.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XcbWindowBoundingShape::readOwner() {
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* c = conn(m_connection);
    // A failed request counts as no owner, so the window is then shaped.
    bool owned = false;
    if (xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr)) {
        owned = reply->owner != XCB_NONE;
        std::free(reply);
    }
    m_needed = !owned;
#endif
}

bool XcbWindowBoundingShape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
#ifdef TAMORA_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The server assigns extension event numbers at run time, so the notify code is an offset from
    // the first event number create() obtained.
    if ((event->response_type & ~0x80) != m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection != m_selection) return false;
    // The two other selected subtypes report that the owner's window or client has gone, so they
    // mean no compositor whatever the owner field holds.
    const bool needed = notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || notify->owner == XCB_NONE;
    // One compositor taking over directly from another leaves m_needed false, so nothing is sent
    // or emitted.
    if (needed != m_needed) {
        m_needed = needed;
        debugLog(needed ? QStringLiteral("[DesktopShape] the compositor stopped: the pet window is shaped to what it draws")
                        : QStringLiteral("[DesktopShape] a compositor started: the pet window is blended again"));
        // The shape is updated before the signal, so receivers run with the new state already
        // requested.
        apply();
        Q_EMIT neededChanged(needed);
    }
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false; // Qt still handles the event as usual
}

void XcbWindowBoundingShape::setVisibleRegion(const QRegion& region) {
    // An absent region never equals a given one, so even an empty region is stored and applied on
    // the first call.
    if (m_region == region) return;
    m_region = region;
    apply();
}

void XcbWindowBoundingShape::clearVisibleRegion() {
    if (!m_region) return;
    m_region.reset();
    apply();
}

bool XcbWindowBoundingShape::eventFilter(QObject* watched, QEvent* event) {
    // A style change replaces the native window, which starts without a shape.
    if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
        // With the old record kept, apply() would see an unchanged region and leave the new native
        // window unshaped.
        m_applied.reset();
        m_appliedOnce = false;
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void XcbWindowBoundingShape::apply() {
#ifdef TAMORA_HAVE_XCB
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    // Before the native window exists nothing is recorded as applied; the region waits in m_region
    // until a later event or change calls again.
    if (!handle) return;
    const std::optional<QRegion> wanted = m_needed ? m_region : std::nullopt;
    // An absent m_applied alone could mean either "shape removed" or "nothing sent yet";
    // m_appliedOnce separates them, so a fresh window gets one request even when no shape is
    // wanted.
    if (m_appliedOnce && wanted == m_applied) return;
    // No bounding shape: the whole rectangle is drawn.
    // The region is in device pixels already.
    setXcbShapeRegion(m_connection, static_cast<std::uint32_t>(handle->winId()), false, wanted, 1.0);
    m_applied = wanted;
    m_appliedOnce = true;
#endif
}

} // namespace tamora
