/*
 * Computes where the pet's context menu and status panel open, as pure geometry in desktop
 * coordinates. Each placement starts from a preferred spot next to the sprite, tries other sides
 * when that spot fails, and passes its result through keepInside last, so the work-area margin
 * wins over the distance to the pet.
 */
#include "core/window/pet_panel_placement.h"

#include <algorithm>

namespace tamora {

namespace {
// `rect` moved inside `frame` shrunk by the margin (to its left/top when it does not fit).
QRectF keepInside(const QRectF& rect, const QRectF& frame) {
    const QRectF room = frame.adjusted(kPetPanelMargin, kPetPanelMargin, -kPetPanelMargin, -kPetPanelMargin);
    // The far edge is applied first and the near edge last, so a rectangle wider than the room
    // starts at the left margin and overflows on the right.
    const double x = std::max(room.left(), std::min(rect.left(), room.right() - rect.width()));
    const double y = std::max(room.top(), std::min(rect.top(), room.bottom() - rect.height()));
    return {x, y, rect.width(), rect.height()};
}

bool fitsVertically(double top, double height, const QRectF& frame) {
    return top >= frame.top() + kPetPanelMargin && top + height <= frame.bottom() - kPetPanelMargin;
}
} // namespace

QRectF placePetMenu(const QRectF& sprite, const QSizeF& size, const QRectF& frame, PetContextMenuSide side) {
    // The left position does not use the menu's width: before clamping, a menu wider than 232
    // reaches into the sprite's columns.
    const double x = side == PetContextMenuSide::right ? sprite.right() + kPetPanelMargin : sprite.left() - 232;
    QRectF menu = keepInside(QRectF(QPointF(x, sprite.bottom() - 330), size), frame);
    if (!menu.intersects(sprite)) return menu;
    // No room beside the pet: under its feet, else over its head.
    if (fitsVertically(sprite.bottom() + kPetPanelMargin, size.height(), frame)) {
        menu.moveTop(sprite.bottom() + kPetPanelMargin);
    } else if (fitsVertically(sprite.top() - kPetPanelMargin - size.height(), size.height(), frame)) {
        menu.moveTop(sprite.top() - kPetPanelMargin - size.height());
    }
    return keepInside(menu, frame);
}

QRectF placePetPanel(const QRectF& sprite, const QSizeF& size, const QRectF& frame) {
    const double gap = 4;
    QRectF panel(QPointF(sprite.center().x() - size.width() / 2, sprite.top() - gap - size.height()), size);
    if (!fitsVertically(panel.top(), size.height(), frame)) {
        if (fitsVertically(sprite.bottom() + gap, size.height(), frame)) {
            panel.moveTop(sprite.bottom() + gap);
        } else {
            // Neither above nor below: beside the pet, on the side with room.
            panel.moveTop(sprite.center().y() - size.height() / 2);
            // With the sprite's right edge at 1700, a width of 200 and a frame ending at 1920,
            // 1908 is within 1912, so the panel goes right. The left side is taken unchecked.
            const bool right = sprite.right() + kPetPanelMargin + size.width() <= frame.right() - kPetPanelMargin;
            panel.moveLeft(right ? sprite.right() + kPetPanelMargin : sprite.left() - kPetPanelMargin - size.width());
        }
    }
    return keepInside(panel, frame);
}

} // namespace tamora
