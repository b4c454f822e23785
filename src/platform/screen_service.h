#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tamora {

// One attached display. The visible area is the work area (the screen without task bars and
// docks); either part of it may be unknown on some platforms.
struct ScreenDisplay {
    QString name;
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    double scaleFactor = 1.0;
    // The display the platform names as its primary one (where the desktop's panels live).
    bool primary = false;
};

// The desktop's displays and the pointer. Coordinates are logical pixels on the virtual desktop.
class ScreenService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // In the platform's order; throws when the platform cannot list them.
    virtual std::vector<ScreenDisplay> displays() const = 0;
    // Must not allocate: it is read 50 times a second.
    virtual QPointF cursorScreenPoint() const = 0;

Q_SIGNALS:
    // A display came or went, or one changed its size, place or work area (a panel appeared).
    void displaysChanged();
};

} // namespace tamora
