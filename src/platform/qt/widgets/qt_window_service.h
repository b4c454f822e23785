#pragma once

#include "platform/window_service.h"

#include <QPointer>
#include <QWidget>

namespace tamora {

// The window service over one top-level QWidget.
//
// Style changes (frame, stays-on-top, taskbar entry, translucency) need a new native window on
// X11, and a new native window flashes. They are therefore collected and applied together once
// per event-loop turn (or at once by show()), so one personality switch recreates the window
// once. Mouse pass-through and focusability are the exceptions: they are toggled on the live
// native window, because they change while the pet is on screen and must never flash.
class QtWindowService final : public WindowService {
    Q_OBJECT
public:
    explicit QtWindowService(QWidget& window, QObject* parent = nullptr);

    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready) override;
    void setFrameless() override;
    void setBackgroundColor(const QColor& color) override;
    bool canPlaceWindow() const override;
    QRectF bounds() const override;
    void setBounds(const QRectF& bounds) override;
    void setSize(const QSizeF& size) override;
    void center() override;
    void setAlwaysOnTop(bool onTop) override;
    void setSkipTaskbar(bool skip) override;
    void setVisibleOnAllWorkspaces(bool all) override;
    void setFocusable(bool focusable) override;
    void setHasShadow(bool shadow) override;
    void setResizable(bool resizable) override;
    void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisible) override;
    void setTitle(const QString& title) override;
    void setBrightness(Brightness brightness) override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    void startDragging() override;
    void setIgnoreMouseEvents(bool ignore, bool forward) override;
    void setPreventClose(bool prevent) override;

    // What the native host does for its channels: makes the window framed, opaque and listed in
    // the taskbar again, applied at once.
    void restoreNormalFrame();
    // Makes the whole window transparent to the mouse (clicks reach the windows below) or takes
    // the mouse again. False when there is no window to change.
    bool applyMouseTransparency(bool ignore);
    bool focusable() const { return m_focusable; }

    Brightness brightness() const { return m_brightness; }
    bool mouseIgnored() const { return m_ignoreMouse; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& widget() const;
    Qt::WindowFlags composedFlags() const;
    void scheduleStyleFlush();
    void flushStyle();
    void applySizeConstraints(const QSize& size);
    void setTranslucent(bool translucent);
    void keepPlacementAfterShow();
    void applyLiveFlag(Qt::WindowType flag, bool on);

    QPointer<QWidget> m_window;
    bool m_frameless = false;
    bool m_onTop = false;
    bool m_skipTaskbar = false;
    bool m_allWorkspaces = false;
    // Where the window stood when it was last hidden, and the count of app-made placements
    // (bounds, size, centring, dragging) then: a window manager may place a window that is mapped
    // again anew, and the window goes back unless the app placed it since.
    QRect m_boundsBeforeHide;
    int m_placements = 0;
    int m_placementsAtHide = -1;
    bool m_shadow = true;
    bool m_resizable = true;
    bool m_ignoreMouse = false;
    bool m_focusable = true;
    bool m_translucent = false;
    bool m_preventClose = false;
    bool m_flushPending = false;
    Qt::WindowFlags m_appliedFlags = Qt::Window;
    Brightness m_brightness = Brightness::light;
};

} // namespace tamora
