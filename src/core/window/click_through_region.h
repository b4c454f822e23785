#pragma once

#include "core/window/alpha_mask.h"

#include <QRectF>
#include <QRegion>

#include <span>

namespace tamora {

// The part of the pet window that takes the mouse when the window system does the hit test
// (an input shape) instead of a cursor poll: every opaque mask pixel grown by `radius` mask
// pixels (a pixel counts when an opaque one lies closer than the radius, as the poll's hit test
// counts it), mapped into the window through `spriteRect`, plus each rectangle of `extra` grown
// by `extraPadding` on all sides. Pixel edges are rounded outwards.
QRegion clickThroughRegion(const AlphaMask& mask, const QRectF& spriteRect, double radius,
                           std::span<const QRectF> extra, double extraPadding);

} // namespace tamora
