#include "platform/qt/widgets/qt_window_mask_input_shape.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace tamora {

std::unique_ptr<QtWindowMaskInputShape> QtWindowMaskInputShape::create(QWidget& window) {
    if (!QGuiApplication::platformName().startsWith(u"wayland")) return nullptr;
    return std::unique_ptr<QtWindowMaskInputShape>(new QtWindowMaskInputShape(window));
}

QtWindowMaskInputShape::QtWindowMaskInputShape(QWidget& window) : m_window(&window) {
    window.installEventFilter(this);
}

void QtWindowMaskInputShape::setInputRegion(const QRegion& region) {
    if (m_region == region) return;
    m_region = region;
    apply();
}

void QtWindowMaskInputShape::clearInputRegion() {
    if (!m_region) return;
    m_region.reset();
    apply();
}

bool QtWindowMaskInputShape::eventFilter(QObject* watched, QEvent* event) {
    // A hidden window loses its surface; the new one starts taking the mouse everywhere.
    if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
        if (m_region) apply();
    }
    return QObject::eventFilter(watched, event);
}

void QtWindowMaskInputShape::apply() {
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle) return;
    // An empty mask is no mask: the whole window takes the mouse. A region that takes nothing
    // would read as empty too, so it keeps one pixel off the window instead.
    if (!m_region) {
        handle->setMask(QRegion());
    } else {
        handle->setMask(m_region->isEmpty() ? QRegion(-1, -1, 1, 1) : *m_region);
    }
}

} // namespace tamora
