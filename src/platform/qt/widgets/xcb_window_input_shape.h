#pragma once

#include "platform/window_input_shape.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tamora {

// The input shape of one top-level widget's X11 window (SHAPE extension, input kind only, so
// drawing is untouched). Set again whenever the widget gets a new native window.
class XcbWindowInputShape final : public QObject, public WindowInputShape {
    Q_OBJECT
public:
    // Null unless the app runs on X11 and the server has the SHAPE extension.
    static std::unique_ptr<XcbWindowInputShape> create(QWidget& window);

    void setInputRegion(const QRegion& region) override;
    void clearInputRegion() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit XcbWindowInputShape(QWidget& window);
    void apply();

    QPointer<QWidget> m_window;
    // Absent: the whole window.
    std::optional<QRegion> m_region;
};

} // namespace tamora
