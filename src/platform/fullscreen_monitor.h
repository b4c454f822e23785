#pragma once

#include <QObject>
#include <QRectF>

namespace tamora {

// Watches the desktop's active window and reports whether it covers the screen (a game, a
// video). Driven by the window system's own change notifications, never by polling.
class FullscreenMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False where the window system cannot tell (no EWMH window manager, not X11); the monitor
    // then never reports a fullscreen window.
    virtual bool isSupported() const = 0;
    // The active window when it is fullscreen, else 0.
    virtual quint64 fullscreenWindow() const = 0;
    // Where that window lies on the virtual desktop (logical pixels); empty when unknown.
    virtual QRectF fullscreenBounds() const { return {}; }

Q_SIGNALS:
    // The active window, or its fullscreen state, changed.
    void changed();
};

} // namespace tamora
