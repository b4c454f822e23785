#pragma once

#include "core/window/alpha_mask.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace tamora {

// Decides whether a pointer position on the pet's box hits the pet, from the pet's last
// captured alpha. The pet shell replaces the mask after every capture.
class PetAlphaHitTestController final {
public:
    void setMask(std::optional<PetAlphaMask> mask) { m_mask = std::move(mask); }
    const std::optional<PetAlphaMask>& mask() const { return m_mask; }

    // `position` relative to the pet's box of `size`. Everything hits until the first capture.
    bool accepts(const QPointF& position, const QSizeF& size) const;

private:
    std::optional<PetAlphaMask> m_mask;
};

} // namespace tamora
