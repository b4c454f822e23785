#pragma once

#include "core/window/window_controller.h"

#include <QRectF>
#include <QSizeF>

namespace tamora {

// How far a panel stays from the edges of the work area and from the pet.
inline constexpr double kPetPanelMargin = 8;

// Where the context menu of `size` opens, on the desktop: beside the pet's square `sprite` on
// `side`, its top 330 above the pet's feet, then moved so that it is whole on the work area
// `frame` (8 px from its edges); where that would cover the pet (no room on either side), below
// the pet, else above it.
QRectF placePetMenu(const QRectF& sprite, const QSizeF& size, const QRectF& frame, PetContextMenuSide side);

// Where the status panel of `size` opens, on the desktop: centred above the pet's square
// `sprite` (4 px above it), below the pet when there is no room above it on the work area
// `frame`, beside it when there is none below either; always whole on the work area.
QRectF placePetPanel(const QRectF& sprite, const QSizeF& size, const QRectF& frame);

} // namespace tamora
