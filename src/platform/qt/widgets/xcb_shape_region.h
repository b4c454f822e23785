#pragma once

#include <QRegion>

#include <cstdint>
#include <optional>

namespace tamora {

// Sets one kind of a window's X11 shape (SHAPE extension; `input` or bounding) to `region`
// (logical pixels, scaled to device pixels by `devicePixelRatio`, edges rounded outwards), or
// removes that shape when absent, so the whole window rectangle counts again. `connection` is
// the xcb connection; nothing happens in a build without X support.
void setXcbShapeRegion(void* connection, std::uint32_t window, bool input, const std::optional<QRegion>& region,
                       qreal devicePixelRatio);

} // namespace tamora
