/*
 * Maps a pointer position to one mask pixel and compares its alpha with the opaque threshold.
 */
#include "core/window/pet_alpha_hit_test_controller.h"

#include <algorithm>
#include <cmath>

namespace tamora {

bool PetAlphaHitTestController::accepts(const QPointF& position, const QSizeF& size) const {
    if (!m_mask) return true;
    if (size.isEmpty() || !std::isfinite(position.x()) || !std::isfinite(position.y())) return false;
    const PetAlphaMask& mask = *m_mask;
    if (mask.width <= 0 || mask.height <= 0) return false;
    // Clamp before converting, so a position far outside cannot overflow the int.
    const double column = std::clamp(std::floor(position.x() / size.width() * mask.width), 0.0, mask.width - 1.0);
    // In a box 100 high with 50 mask rows, y = 99 gives row 49; y = 100 gives 50, clamped to 49.
    const double row = std::clamp(std::floor(position.y() / size.height() * mask.height), 0.0, mask.height - 1.0);
    return mask.alphaAt(static_cast<int>(column), static_cast<int>(row)) > kOpaqueAlphaThreshold;
}

} // namespace tamora
