#pragma once

#include "platform/window_input_shape.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tamora {

// The input region of one top-level widget's window through QWindow::setMask(), for native
// Wayland: there the mask is the surface's input region (drawing is untouched), while Qt's
// WindowTransparentForInput does nothing. Set again whenever the window gets a new surface.
class QtWindowMaskInputShape final : public QObject, public WindowInputShape {
    Q_OBJECT
public:
    // Null unless the app runs on native Wayland (elsewhere a window mask clips the drawing).
    static std::unique_ptr<QtWindowMaskInputShape> create(QWidget& window);

    void setInputRegion(const QRegion& region) override;
    void clearInputRegion() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QtWindowMaskInputShape(QWidget& window);
    void apply();

    QPointer<QWidget> m_window;
    // Absent: the whole window.
    std::optional<QRegion> m_region;
};

} // namespace tamora
