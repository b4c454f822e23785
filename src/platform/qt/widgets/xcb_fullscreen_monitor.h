#pragma once

#include "platform/fullscreen_monitor.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>

namespace tamora {

// X11: the active window is the root window's _NET_ACTIVE_WINDOW, and it is fullscreen when it is
// shown and its _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN. Property-change events on the root
// window and on the active window, and the active window's own unmap and destroy (a window
// manager may leave _NET_ACTIVE_WINDOW naming a closed window), drive it; nothing polls. Without an EWMH window manager (or off X11) it
// says so once in the log and never reports a fullscreen window.
class XcbFullscreenMonitor final : public FullscreenMonitor, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XcbFullscreenMonitor(QObject* parent = nullptr);
    ~XcbFullscreenMonitor() override;

    bool isSupported() const override { return m_supported; }
    quint64 fullscreenWindow() const override { return m_fullscreen; }
    QRectF fullscreenBounds() const override { return m_bounds; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void refresh();
    void watch(std::uint32_t window);

    void* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_activeAtom = 0;
    std::uint32_t m_stateAtom = 0;
    std::uint32_t m_fullscreenAtom = 0;
    std::uint32_t m_watched = 0;
    bool m_supported = false;
    quint64 m_fullscreen = 0;
    QRectF m_bounds;
};

} // namespace tamora
