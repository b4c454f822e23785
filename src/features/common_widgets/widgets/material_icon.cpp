/*
 * Renders named SVG icons in one flat colour and keeps the pixmaps for reuse. materialQIcon builds
 * on materialIcon, so its two pixmaps come from the same cache.
 */
#include "features/common_widgets/widgets/material_icon.h"

#include "core/common/asset_paths.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace tamora {

QPixmap materialIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // Everything that changes the pixels is in the key, alpha included, so the same icon at ratios
    // 1 and 2 takes two entries.
    const QString key = name + u'|' + color.name(QColor::HexArgb) + u'|' + QString::number(size) + u'|' +
                        QString::number(devicePixelRatio);
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;

    QPixmap result;
    QSvgRenderer renderer(assetPath(QStringLiteral("assets/icons/") + name + QStringLiteral(".svg")));
    if (renderer.isValid() && size > 0) {
        // Rounded up to whole device pixels: size 18 at ratio 1.25 is 22.5, so the image is 23
        // wide.
        const int side = static_cast<int>(std::ceil(size * devicePixelRatio));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter, QRectF(0, 0, side, side));
            // Keep the icon's shape, take the colour asked for.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        // Set after painting, because the drawing above works in raw device pixels.
        image.setDevicePixelRatio(devicePixelRatio);
        result = QPixmap::fromImage(image);
    }
    // A handful of icons in a few colours: the cache stays small.
    if (cache.size() > 512) cache.clear();
    // A null result is stored too, so an icon that failed to load isn't read again until the cache
    // is cleared.
    cache.insert(key, result);
    return result;
}

QIcon materialQIcon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(materialIcon(name, color, size, 1.0));
    icon.addPixmap(materialIcon(name, color, size, 2.0));
    return icon;
}

} // namespace tamora
