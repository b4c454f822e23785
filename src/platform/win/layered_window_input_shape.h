#pragma once

#include "platform/window_input_shape.h"

#include <memory>

namespace tamora {

// Windows: Qt draws a frameless translucent window as a layered window with its own alpha
// (UpdateLayeredWindowIndirect), and the window system itself hands a click on a fully
// transparent pixel to the window below. The pet's drawn pixels take the mouse and nothing else,
// without a cursor poll, so there is nothing to set: the region asked for (the pet grown by its
// padding, the bubble) is drawn-pixels only here, and a window asked to take the mouse
// everywhere still lets clicks on its fully transparent pixels through.
class LayeredWindowInputShape final : public WindowInputShape {
public:
    // Only on Qt's Windows platform (not offscreen): elsewhere no window system does this.
    static std::unique_ptr<LayeredWindowInputShape> create();

    void setInputRegion(const QRegion&) override {}
    void clearInputRegion() override {}

private:
    LayeredWindowInputShape() = default;
};

} // namespace tamora
