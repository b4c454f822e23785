#pragma once

#include "platform/fullscreen_monitor.h"

namespace tamora {

// Windows: the foreground window is fullscreen when it covers its whole monitor (a game, a video
// player, a slideshow) or the shell says a Direct3D program or a presentation holds the screen
// (SHQueryUserNotificationState); the desktop itself and this program's own windows (the pet grown
// to the whole screen) never count. Driven by the system's window events: the foreground
// changing, and the foreground window moving or resizing (hooked on that window's thread only);
// nothing polls.
class WinFullscreenMonitor final : public FullscreenMonitor {
    Q_OBJECT
public:
    explicit WinFullscreenMonitor(QObject* parent = nullptr);
    ~WinFullscreenMonitor() override;

    bool isSupported() const override { return m_foregroundHook != nullptr; }
    quint64 fullscreenWindow() const override { return m_fullscreen; }
    QRectF fullscreenBounds() const override { return m_bounds; }

    // Reads the foreground window again (the hooks call it; tests may too).
    void refresh();
    // A window event the hooks passed on: refreshes for foreground changes, and for moves of the
    // watched window itself.
    void onWindowEvent(unsigned long event, void* window, long object, long child);

private:
    void watch(void* window);

    void* m_foregroundHook = nullptr;
    void* m_locationHook = nullptr;
    void* m_watched = nullptr;
    quint64 m_fullscreen = 0;
    QRectF m_bounds;
};

} // namespace tamora
