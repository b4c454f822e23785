/*
 * Takes a fresh snapshot of the screens and the pointer position from Qt on each call, with
 * nothing cached between calls.
 */
#include "platform/qt/qt_screen_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tamora {

std::vector<ScreenDisplay> QtScreenService::displays() const {
    std::vector<ScreenDisplay> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    out.reserve(static_cast<std::size_t>(screens.size()));
    for (const QScreen* screen : screens) {
        // The full area gives the size, the work area the visible part: a 1920x1080 screen at the
        // origin with a 40-high top panel yields position (0, 40) and size 1920x1040.
        const QRect full = screen->geometry();
        const QRect work = screen->availableGeometry();
        out.push_back(ScreenDisplay{
            .name = screen->name(),
            .size = QSizeF(full.size()),
            .visiblePosition = QPointF(work.topLeft()),
            .visibleSize = QSizeF(work.size()),
            .scaleFactor = screen->devicePixelRatio(),
            .primary = screen == primary,
        });
    }
    return out;
}

QPointF QtScreenService::cursorScreenPoint() const {
    return QPointF(QCursor::pos());
}

} // namespace tamora
