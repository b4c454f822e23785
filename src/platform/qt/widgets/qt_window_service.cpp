#include "platform/qt/widgets/qt_window_service.h"

#include "base/errors.h"
#include "platform/native_channel.h"
#include "platform/qt/widgets/xcb_window_state.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdlib>

#ifdef TAMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace tamora {

namespace {

// A window on every workspace: _NET_WM_DESKTOP 0xFFFFFFFF plus the sticky state. An unmapped
// window carries both as properties, which the window manager reads when it maps the window; a
// mapped one asks the window manager with client messages. Back on one workspace, the window
// goes to the current one.
void markOnAllWorkspaces(QWidget& window, bool all, bool mapped) {
#ifdef TAMORA_HAVE_XCB
    const XcbWindowHandle handle = xcbWindowOf(window);
    if (!handle.connection) return;
    auto* connection = static_cast<xcb_connection_t*>(handle.connection);
    const xcb_window_t id = handle.window;
    const xcb_atom_t desktop = xcbAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = xcbAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = xcbAtom(connection, "_NET_WM_STATE_STICKY");
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    uint32_t target = 0xFFFFFFFF;
    if (!all) {
        target = 0;
        const xcb_atom_t current = xcbAtom(connection, "_NET_CURRENT_DESKTOP");
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
                target = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
            }
            std::free(reply);
        }
    }
    if (!mapped) {
        if (all) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &target);
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        } else {
            xcb_delete_property(connection, id, desktop);
        }
    } else {
        const auto send = [&](xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = id;
            message.type = type;
            message.data.data32[0] = d0;
            message.data.data32[1] = d1;
            message.data.data32[2] = d2;
            message.data.data32[3] = type == state ? 1 : 0;
            xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        };
        // Qt makes a tool window transient for its client leader, and a window manager keeps a
        // transient on its group's workspace: the pet window has no owner to follow.
        if (all) xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
        send(desktop, target, 1, 0);                  // from a normal application
        send(state, all ? 1 : 0, sticky, 0);          // _NET_WM_STATE_ADD / _REMOVE
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(all);
    Q_UNUSED(mapped);
#endif
}

} // namespace

QtWindowService::QtWindowService(QWidget& window, QObject* parent) : WindowService(parent), m_window(&window) {
    window.installEventFilter(this);
    // An X11 window gets an alpha channel only when it is created, and recreating it flashes.
    // So the window is always made translucent-capable and the main window simply paints an
    // opaque background.
    window.setAttribute(Qt::WA_TranslucentBackground, true);
    window.setAutoFillBackground(true);
}

QWidget& QtWindowService::widget() const {
    if (!m_window) {
        throw StateError(QStringLiteral("the window is gone"));
    }
    return *m_window;
}

void QtWindowService::waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) {
    if (options.size) setSize(*options.size);
    if (options.center) center();
    if (options.backgroundColor) setBackgroundColor(*options.backgroundColor);
    setSkipTaskbar(options.skipTaskbar);
    if (!options.title.isNull()) setTitle(options.title);
    setTitleBarStyle(options.titleBarStyle, true);
    flushStyle();
    QTimer::singleShot(0, this, [ready = std::move(ready)] {
        if (ready) ready();
    });
}

void QtWindowService::setFrameless() {
    m_frameless = true;
    scheduleStyleFlush();
}

void QtWindowService::setBackgroundColor(const QColor& color) {
    QWidget& w = widget();
    setTranslucent(color.alpha() == 0);
    if (color.alpha() != 0) {
        QPalette palette = w.palette();
        palette.setColor(QPalette::Window, color);
        w.setPalette(palette);
        w.setAutoFillBackground(true);
    }
}

void QtWindowService::setTranslucent(bool translucent) {
    QWidget& w = widget();
    m_translucent = translucent;
    w.setAutoFillBackground(!translucent);
    w.update();
}

bool QtWindowService::canPlaceWindow() const {
    // A Wayland compositor places every window itself and tells no client where.
    return !QGuiApplication::platformName().startsWith(u"wayland");
}

QRectF QtWindowService::bounds() const {
    return QRectF(widget().geometry());
}

void QtWindowService::setBounds(const QRectF& bounds) {
    QWidget& w = widget();
    ++m_placements;
    const QRect rect = bounds.toRect();
    applySizeConstraints(rect.size());
    w.setGeometry(rect);
}

void QtWindowService::setSize(const QSizeF& size) {
    QWidget& w = widget();
    ++m_placements;
    const QSize s = size.toSize();
    applySizeConstraints(s);
    w.resize(s);
}

void QtWindowService::applySizeConstraints(const QSize& size) {
    QWidget& w = widget();
    if (m_resizable) {
        w.setMinimumSize(0, 0);
        w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w.setFixedSize(size);
    }
}

void QtWindowService::center() {
    QWidget& w = widget();
    ++m_placements;
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        throw StateError(QStringLiteral("no screen to centre on"));
    }
    const QRect area = screen->availableGeometry();
    QRect frame = w.frameGeometry();
    frame.moveCenter(area.center());
    w.move(frame.topLeft());
}

void QtWindowService::setAlwaysOnTop(bool onTop) {
    m_onTop = onTop;
    scheduleStyleFlush();
}

void QtWindowService::setSkipTaskbar(bool skip) {
    m_skipTaskbar = skip;
    scheduleStyleFlush();
}

void QtWindowService::setVisibleOnAllWorkspaces(bool all) {
    if (all == m_allWorkspaces) return;
    m_allWorkspaces = all;
    QWidget& w = widget();
    markOnAllWorkspaces(w, all, w.isVisible());
}

void QtWindowService::setHasShadow(bool shadow) {
    m_shadow = shadow;
    scheduleStyleFlush();
}

void QtWindowService::setResizable(bool resizable) {
    m_resizable = resizable;
    applySizeConstraints(widget().size());
}

void QtWindowService::setTitleBarStyle(TitleBarStyle style, bool) {
    // A hidden title bar on a desktop without client-side decorations is a window without frame.
    if (style == TitleBarStyle::hidden) {
        m_frameless = true;
        scheduleStyleFlush();
    }
}

void QtWindowService::setTitle(const QString& title) {
    widget().setWindowTitle(title);
}

void QtWindowService::setBrightness(Brightness brightness) {
    // X11 window managers draw the caption in their own theme; remembered for the platforms
    // that let the app choose.
    m_brightness = brightness;
}

void QtWindowService::show() {
    flushStyle();
    QWidget& w = widget();
    const bool wasVisible = w.isVisible();
    w.show();
    if (!wasVisible && m_skipTaskbar) setXcbSkipTaskbar(w, true);
}

void QtWindowService::hide() {
    widget().hide();
}

void QtWindowService::focus() {
    QWidget& w = widget();
    w.raise();
    if (m_focusable) w.activateWindow();
}

void QtWindowService::setFocusable(bool focusable) {
    if (focusable == m_focusable) return;
    m_focusable = focusable;
    if (m_window) applyLiveFlag(Qt::WindowDoesNotAcceptFocus, !focusable);
}

bool QtWindowService::isVisible() const {
    return m_window && m_window->isVisible();
}

void QtWindowService::startDragging() {
    ++m_placements;
    QWindow* handle = widget().windowHandle();
    if (!handle || !handle->startSystemMove()) {
        throw PlatformException(QStringLiteral("the window manager refused to move the window"));
    }
}

void QtWindowService::setIgnoreMouseEvents(bool ignore, bool) {
    if (!applyMouseTransparency(ignore)) {
        throw StateError(QStringLiteral("no native window"));
    }
}

void QtWindowService::setPreventClose(bool prevent) {
    m_preventClose = prevent;
}

void QtWindowService::restoreNormalFrame() {
    m_frameless = false;
    m_skipTaskbar = false;
    setTranslucent(false);
    flushStyle();
}

bool QtWindowService::applyMouseTransparency(bool ignore) {
    if (!m_window) return false;
    m_ignoreMouse = ignore;
    applyLiveFlag(Qt::WindowTransparentForInput, ignore);
    return true;
}

void QtWindowService::applyLiveFlag(Qt::WindowType flag, bool on) {
    // Only this bit changes here; other style changes still waiting for their flush keep waiting
    // (they need the window unmapped).
    Qt::WindowFlags flags = m_appliedFlags;
    flags.setFlag(flag, on);
    m_appliedFlags = flags;
    // Tell the widget without recreating its native window, then change the live window: the
    // X11 side swaps the input shape or the focus hint, so the window neither flashes nor moves.
    m_window->overrideWindowFlags(flags);
    if (QWindow* handle = m_window->windowHandle()) {
        handle->setFlags(flags);
    }
}

Qt::WindowFlags QtWindowService::composedFlags() const {
    Qt::WindowFlags flags = m_skipTaskbar ? Qt::WindowFlags(Qt::Tool) : Qt::WindowFlags(Qt::Window);
    if (m_frameless) flags |= Qt::FramelessWindowHint;
    if (m_onTop) flags |= Qt::WindowStaysOnTopHint;
    if (!m_shadow) flags |= Qt::NoDropShadowWindowHint;
    if (m_ignoreMouse) flags |= Qt::WindowTransparentForInput;
    if (!m_focusable) flags |= Qt::WindowDoesNotAcceptFocus;
    if (!m_frameless) {
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint;
    }
    return flags;
}

void QtWindowService::scheduleStyleFlush() {
    if (m_flushPending) return;
    m_flushPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_flushPending) flushStyle();
    });
}

void QtWindowService::flushStyle() {
    m_flushPending = false;
    if (!m_window) return;
    QWidget& w = *m_window;
    const Qt::WindowFlags flags = composedFlags();
    if (flags == m_appliedFlags) return;
    m_appliedFlags = flags;
    const bool wasVisible = w.isVisible();
    const QRect geometry = w.geometry();
    // Hides the window; the native window takes the new style while unmapped.
    w.setWindowFlags(flags);
    w.setGeometry(geometry);
    if (m_skipTaskbar) {
        setXcbSkipTaskbar(w, true);
    }
    if (wasVisible) {
        w.show();
        setXcbSkipTaskbar(w, m_skipTaskbar);
    }
}

void QtWindowService::keepPlacementAfterShow() {
    if (m_placementsAtHide < 0) return;
    // The window manager places the mapped window when it takes it, shortly after the map.
    for (const int ms : {0, 100, 300, 1000}) {
        QTimer::singleShot(ms, this, [this] {
            if (!m_window || !m_window->isVisible() || m_placements != m_placementsAtHide) return;
            const QRect now = m_window->geometry();
            if (now != m_boundsBeforeHide && now.size() == m_boundsBeforeHide.size()) {
                m_window->setGeometry(m_boundsBeforeHide);
            }
        });
    }
}

bool QtWindowService::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            m_boundsBeforeHide = m_window->geometry();
            m_placementsAtHide = m_placements;
        }
        if (event->type() == QEvent::Show && !event->spontaneous()) keepPlacementAfterShow();
        if (event->type() == QEvent::Show && m_allWorkspaces) {
            // Sent before the native window is mapped, whoever shows it (the tray, a style
            // change): the window manager maps it on every workspace at once. Asked again once
            // the window manager has taken the mapped window (it ignores requests before that).
            markOnAllWorkspaces(*m_window, true, false);
            for (const int ms : {0, 200, 1000}) {
                QTimer::singleShot(ms, this, [this] {
                    if (m_window && m_window->isVisible() && m_allWorkspaces) markOnAllWorkspaces(*m_window, true, true);
                });
            }
        } else if (event->type() == QEvent::Move) {
            Q_EMIT moved();
        } else if (event->type() == QEvent::Close && m_preventClose) {
            event->ignore();
            Q_EMIT closeRequested();
            return true;
        }
    }
    return WindowService::eventFilter(watched, event);
}

} // namespace tamora
