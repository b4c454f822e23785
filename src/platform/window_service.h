#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace tamora {

enum class TitleBarStyle { normal, hidden };
enum class Brightness { light, dark };

// What the still hidden window gets before it is first shown.
struct WindowOptions {
    std::optional<QSizeF> size;
    bool center = false;
    // Unset leaves the toolkit's own background.
    std::optional<QColor> backgroundColor;
    bool skipTaskbar = false;
    QString title;
    TitleBarStyle titleBarStyle = TitleBarStyle::normal;
};

// The desktop's window manager, seen from the app's one native window. Coordinates are logical
// pixels on the virtual desktop. Every operation runs at once on the UI thread and throws when
// the window cannot do it (no window yet, the platform refused).
class WindowService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Applies `options` to the hidden window, then calls `ready` once the window may be shown
    // (after the current event-loop turn, so the caller's own set-up runs first).
    virtual void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) = 0;

    virtual void setFrameless() = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    // False where the window system places windows itself (native Wayland): the app cannot move
    // its window, its position on the desktop is unknown, and asking for one does nothing.
    virtual bool canPlaceWindow() const { return true; }
    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    virtual void setSize(const QSizeF& size) = 0;
    // Centres the window on the screen it is on (the primary screen before it is shown).
    virtual void center() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    // On every virtual desktop (workspace) at once, or only on the current one. A no-op where
    // the desktop has a single workspace.
    virtual void setVisibleOnAllWorkspaces(bool all) { Q_UNUSED(all); }
    // Whether the window manager may give the window the keyboard (a click on it, a start). A
    // window that may not still takes the mouse; focus() then only raises it.
    virtual void setFocusable(bool focusable) { Q_UNUSED(focusable); }
    virtual void setHasShadow(bool shadow) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisible) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setBrightness(Brightness brightness) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    // Hands the pointer to the window manager's own move loop.
    virtual void startDragging() = 0;
    // The whole window lets the mouse through to the windows below (or takes it again).
    virtual void setIgnoreMouseEvents(bool ignore, bool forward) = 0;
    // While set, closing the window only reports closeRequested().
    virtual void setPreventClose(bool prevent) = 0;

Q_SIGNALS:
    // The window was moved (by the user, the window manager or the app).
    void moved();
    void closeRequested();
};

} // namespace tamora
