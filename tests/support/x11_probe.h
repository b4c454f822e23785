#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>

#include <cstdint>

namespace tamora::test {

// What the X server itself holds about windows, read over a connection of its own to $DISPLAY
// (so a test running on another platform, or before Qt maps anything, can ask too).
class X11Probe final {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool connected() const { return m_connection != nullptr; }
    enum class Shape { bounding, input };
    // The window's shape of that kind in window pixels (its whole rectangle when unshaped).
    QRegion shape(std::uint32_t window, Shape kind) const;
    // Mapped top-level windows (children of the root) whose _NET_WM_PID is `pid`.
    QList<std::uint32_t> windowsOfProcess(qint64 pid) const;
    // Where the window lies on the root window, in pixels.
    QRect geometry(std::uint32_t window) const;
    // The WM_HINTS input field: may the window manager give this window the keyboard?
    bool acceptsFocus(std::uint32_t window) const;
    // The root window's pixels in `rect` (what a screenshot shows).
    QImage grab(const QRect& rect) const;

private:
    void* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace tamora::test
