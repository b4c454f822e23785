/*
 * Reads the screens and the pointer from Qt on demand and turns Qt's screen signals into one
 * displaysChanged(). The signals are connected once, in the constructor or, if no application
 * existed then, at the first displays() call after it does. The signal carries no data, so
 * listeners call displays() again for the new state.
 */
#include "platform/qt/qt_screen_service.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tamora {

QtScreenService::QtScreenService() {
    watchScreens();
}

void QtScreenService::watchScreens() const {
    // Made before the application (the tests' platform) it starts watching at its first use.
    if (m_watching || !qGuiApp) return;
    // Set once and never reset: without it each displays() call would connect everything again and
    // one change would be reported several times.
    m_watching = true;
    // displays() is const but may have to start the watch, and connecting needs a non-const
    // receiver.
    auto* self = const_cast<QtScreenService*>(this);
    self->watchAll();
}

void QtScreenService::watchAll() {
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // A screen plugged in later gets its own connections before listeners hear of it; those of
        // a removed screen end with its QScreen.
        watch(screen);
        Q_EMIT displaysChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenService::displaysChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenService::displaysChanged);
}

void QtScreenService::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenService::displaysChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenService::displaysChanged);
}

std::vector<ScreenDisplay> QtScreenService::displays() const {
    watchScreens();
    std::vector<ScreenDisplay> out;
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    out.reserve(static_cast<std::size_t>(screens.size()));
    for (const QScreen* screen : screens) {
        const QRect full = screen->geometry();
        // The work area leaves out panels and docks: a 1920x1080 screen at (0, 0) with a 40 pixel
        // panel on top gives visiblePosition (0, 40) and visibleSize 1920x1040.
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
