/*
 * Draws card and cover shapes once and hands out the finished pictures from Qt's application-wide
 * pixmap cache. Two path functions define the outlines; the cached pictures and the image cutter
 * both build on them, so a placeholder and the cover that replaces it share the same edge. The
 * cutter works on a QImage and leaves caching to its caller.
 */
#include "features/common_widgets/widgets/card_pictures.h"

#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace tamora {

namespace {
// An invalid colour means "not drawn" and gets a key of its own; its numeric value could equal
// that of a real colour.
QString colorKey(const QColor& color) {
    return color.isValid() ? QString::number(color.rgba(), 16) : QStringLiteral("-");
}

// The picture filed under `key`, or a transparent one of `size` drawn by `draw` (antialiased) and
// filed under it.
template <typename Draw>
QPixmap cachedPicture(const QString& key, QSize size, qreal dpr, Draw draw) {
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    // At least one device pixel each way, as a pixmap with a zero side cannot be painted on. A box
    // of 100 × 40 at ratio 1.5 gives 150 × 60.
    pixmap = QPixmap(std::max(1, static_cast<int>(std::lround(size.width() * dpr))),
                     std::max(1, static_cast<int>(std::lround(size.height() * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        // The painter has to end before the pixmap is shared with the cache.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    // The cache may evict or decline a picture; the caller still gets this one, and a later call
    // simply draws it again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
} // namespace

// A box of 100 × 40 gives a rectangle from (0.5, 0.5) to (99.5, 39.5), so a 1 px pen centred on it
// covers exactly the outermost pixel.
QPainterPath cardPath(QSizeF size, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

QPainterPath coverMaskPath(QSizeF size, const CoverMask& mask) {
    QPainterPath path;
    switch (mask.kind) {
    case CoverMask::Kind::none:
        path.addRect(QRectF(QPointF(0, 0), size));
        break;
    case CoverMask::Kind::circle:
        path.addEllipse(QRectF(QPointF(0, 0), size));
        break;
    case CoverMask::Kind::roundedTop: {
        // The card continues below the picture: its bottom corners lie outside the box.
        const QPainterPath card = cardPath(QSizeF(size.width(), size.height() + 2 * mask.radius + 1), mask.radius);
        // With a 100 × 60 box and radius 12 the card is 85 high and its lower corners start to
        // bend at 72.5, so cutting at 60 leaves straight sides.
        QPainterPath box;
        box.addRect(QRectF(QPointF(0, 0), size));
        path = card.intersected(box);
        break;
    }
    }
    return path;
}

void cutToMask(QImage& image, const CoverMask& mask) {
    // Without a mask the image keeps its format as well as its pixels.
    if (mask.kind == CoverMask::Kind::none || image.isNull()) return;
    // The cut is stored in the alpha channel, which the incoming format may lack.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = image.devicePixelRatio();
    // The outline's coverage over the whole picture (transparent outside it), then every pixel's
    // alpha times that coverage: outside becomes clear, the edge soft.
    QImage coverage(image.size(), QImage::Format_ARGB32_Premultiplied);
    // With the same ratio on both images the mask radius stays in logical pixels and the two line
    // up when drawn: 200 pixels at ratio 2 are a box of 100.
    coverage.setDevicePixelRatio(dpr);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(coverMaskPath(QSizeF(image.width() / dpr, image.height() / dpr), mask), Qt::black);
    }
    QPainter painter(&image);
    // This mode keeps the image's own colours and scales them by the coverage: an opaque pixel
    // under half coverage ends up half transparent.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(QPointF(0, 0), coverage);
}

QPixmap cachedCardPicture(QSize size, qreal radius, const QColor& fill, const QColor& outline, qreal outlineWidth,
                          qreal dpr) {
    // The prefix keeps these keys apart from other users of the shared cache. A new parameter that
    // changes the drawing must join the key, or stale pictures are returned.
    const QString key = QStringLiteral("tamora-card|%1x%2|%3|%4|%5|%6|%7")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(colorKey(fill), colorKey(outline))
                            .arg(outlineWidth)
                            .arg(dpr);
    return cachedPicture(key, size, dpr, [&](QPainter& painter) {
        const QPainterPath path = cardPath(QSizeF(size), radius);
        if (fill.isValid()) painter.fillPath(path, fill);
        if (outline.isValid() && outlineWidth > 0) {
            painter.setPen(QPen(outline, outlineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    });
}

QPixmap cachedCoverPlaceholder(QSize size, const CoverMask& mask, const QColor& fill, qreal dpr) {
    const QString key = QStringLiteral("tamora-cover|%1x%2|%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(static_cast<int>(mask.kind))
                            .arg(mask.radius)
                            .arg(colorKey(fill))
                            .arg(dpr);
    return cachedPicture(key, size, dpr,
                         [&](QPainter& painter) { painter.fillPath(coverMaskPath(QSizeF(size), mask), fill); });
}

} // namespace tamora
