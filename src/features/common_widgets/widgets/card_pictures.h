#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QSize>

namespace tamora {

// Long lists draw their cards from pictures made once rather than from antialiased paths on every
// frame: Qt's raster engine hands any fill of many spans (an antialiased rounded card, a clip
// path) to its thread pool and waits for it, and on a busy machine that wait is what makes a
// scrolling frame late. A cached picture is a plain blit.

// The outline a list cover is cut to before it is cached, so the list needs no clip path.
struct CoverMask {
    enum class Kind { none, circle, roundedTop };
    Kind kind = Kind::none;
    // roundedTop: the radius of the two top corners (the card's own radius), the picture being the
    // top of a card whose outline is inset by half a pixel.
    qreal radius = 0;
    bool operator==(const CoverMask&) const = default;
    static CoverMask circle() { return {Kind::circle, 0}; }
    static CoverMask roundedTop(qreal radius) { return {Kind::roundedTop, radius}; }
};

// A card's rounded outline in a box of `size` at the origin, inset by half a pixel so that a 1 px
// antialiased edge lies inside the box.
QPainterPath cardPath(QSizeF size, qreal radius);
// The outline `mask` cuts from a box of `size` at the origin (the whole box for none).
QPainterPath coverMaskPath(QSizeF size, const CoverMask& mask);
// Makes every pixel of `image` outside `mask` transparent (the image spans the box; its pixel
// ratio is kept).
void cutToMask(QImage& image, const CoverMask& mask);

// A card of `size` logical pixels: filled with `fill` (when valid), then outlined with `outline`
// of `outlineWidth` (when valid); cached by all of these.
QPixmap cachedCardPicture(QSize size, qreal radius, const QColor& fill, const QColor& outline, qreal outlineWidth,
                          qreal dpr);
// A cover box filled with `fill` inside `mask`; cached.
QPixmap cachedCoverPlaceholder(QSize size, const CoverMask& mask, const QColor& fill, qreal dpr);

} // namespace tamora
