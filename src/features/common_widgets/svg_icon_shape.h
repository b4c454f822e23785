#pragma once

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

namespace tamora {

// The drawing of one of the app's icon files: filled paths in the coordinates of its view box.
// The icons are single-colour symbols (assets/icons), so this is all of SVG they use: <svg> with
// a view box, <g> and <path> elements, transforms (translate, scale, rotate, matrix), path data
// with the commands M L H V C S Q T Z (absolute and relative) and the fill rule. Used where Qt SVG
// is missing (the Windows build).
struct SvgIconShape {
    QRectF viewBox;
    QList<QPainterPath> paths; // drawn one after another, each with its own fill rule
};

// The shape of `svg`, or nullopt when the file is not well formed or uses anything beyond the
// subset above (an arc, a stroke, a gradient, text …), so that such an icon shows up as missing
// instead of drawn wrong.
std::optional<SvgIconShape> parseSvgIcon(const QByteArray& svg);

// Fills `shape` with the painter's brush, its view box fitted into `target` (aspect kept,
// centred), as an SVG renderer draws it.
void paintSvgIcon(QPainter& painter, const SvgIconShape& shape, const QRectF& target);

} // namespace tamora
