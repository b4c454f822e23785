#pragma once

#include <QRegion>

namespace tamora {

// The part of the app's window that takes the mouse, kept by the window system itself: a click
// outside it reaches the windows below, and the pointer entering it arrives as an ordinary enter
// and move event, so nothing has to watch the cursor. Only the input changes: every pixel of the
// window is still drawn. Installed in desktopPlatform().inputShape where the platform has it (X11
// with the SHAPE extension); elsewhere click-through polls the cursor instead.
class WindowInputShape {
public:
    virtual ~WindowInputShape() = default;

    // Only `region` (window coordinates, logical pixels) takes the mouse.
    virtual void setInputRegion(const QRegion& region) = 0;
    // The whole window takes the mouse again.
    virtual void clearInputRegion() = 0;
};

} // namespace tamora
