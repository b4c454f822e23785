/*
 * Creates the input shape object only when Qt runs on its "windows" platform, and returns null
 * otherwise.
 */
#include "platform/win/layered_window_input_shape.h"

#include <QGuiApplication>

namespace tamora {

std::unique_ptr<LayeredWindowInputShape> LayeredWindowInputShape::create() {
    if (QGuiApplication::platformName() != QStringLiteral("windows")) return nullptr;
    return std::unique_ptr<LayeredWindowInputShape>(new LayeredWindowInputShape);
}

} // namespace tamora
