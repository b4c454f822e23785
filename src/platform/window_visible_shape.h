#pragma once

#include <QObject>
#include <QRegion>

namespace tamora {

// The part of the app's see-through window that is drawn at all, for desktops without a
// compositor: there a translucent window cannot be blended with what lies below, and its
// transparent pixels show as black. While no compositor runs (`needed()`), only the region set
// here is drawn and the desktop shows around it (and clicks outside it reach the windows below);
// while one runs the window's own alpha does that and the region is not applied. The watch
// follows a compositor starting or stopping while the app runs. Installed in
// desktopPlatform().visibleShape where the window system has it (X11 with the SHAPE extension).
class WindowVisibleShape : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // No compositor runs now: the region set is in effect.
    virtual bool needed() const = 0;
    // Only `region` is drawn while needed() is true. It is in the window's device pixels (logical
    // pixels times the screen's pixel ratio), so a shape on a HiDPI screen follows the picture's
    // own pixels rather than steps of whole logical pixels.
    virtual void setVisibleRegion(const QRegion& region) = 0;
    // The whole window is drawn again.
    virtual void clearVisibleRegion() = 0;

Q_SIGNALS:
    // A compositor started or stopped.
    void neededChanged(bool needed);
};

} // namespace tamora
