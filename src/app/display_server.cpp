/*
 * Settles which Qt platform plugin the process starts on. The decision works only through the two
 * functions it is given, an environment reader and an X probe; a thin wrapper supplies the real
 * ones and writes the result back. The checks run from the user's setting to the session type to
 * the X display, and the first that settles the matter returns.
 */
#include "app/display_server.h"

#include <QtGlobal>

#ifdef TAMORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace tamora {

DisplayServerChoice chooseDisplayServer(const std::function<QByteArray(const char*)>& env,
                                        const std::function<bool(const QByteArray&)>& xReachable) {
    const QByteArray chosen = env("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        return {{}, QStringLiteral("QT_QPA_PLATFORM=%1, set by the user").arg(QString::fromLocal8Bit(chosen))};
    }
    const QByteArray wayland = env("WAYLAND_DISPLAY");
    if (wayland.isEmpty()) return {{}, QStringLiteral("an X11 session")};
    const QByteArray display = env("DISPLAY");
    if (display.isEmpty()) {
        return {"wayland", QStringLiteral("a Wayland session without an X display: native Wayland")};
    }
    if (!xReachable(display)) {
        return {"wayland", QStringLiteral("a Wayland session whose X display %1 cannot be opened: native Wayland")
                               .arg(QString::fromLocal8Bit(display))};
    }
    return {"xcb", QStringLiteral("a Wayland session: through XWayland (DISPLAY=%1), where the pet can place itself, "
                                  "stay on top and let clicks through")
                       .arg(QString::fromLocal8Bit(display))};
}

bool canOpenX11Display(const QByteArray& display) {
#ifdef TAMORA_HAVE_XCB
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect returns an object even when connecting fails, so the error state has to be asked
    // for, and the object must be released either way.
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return ok;
#else
    Q_UNUSED(display);
    return false;
#endif
}

DisplayServerChoice applyDisplayServerChoice() {
    DisplayServerChoice choice =
        chooseDisplayServer([](const char* name) { return qgetenv(name); }, canOpenX11Display);
    // An empty platform leaves the variable untouched.
    if (!choice.platform.isEmpty()) qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice;
}

} // namespace tamora
