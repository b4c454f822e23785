/*
 * Renders SVG assets as pixmaps in a requested colour. File bytes are read once per name, `pixmap`
 * draws them afresh on each call, `cachedPixmap` keeps finished results, and `icon` bundles two
 * scales. Both caches are unguarded function statics that only grow, so calls belong on the GUI
 * thread.
 */
#include "features/common_widgets/widgets/app_icons.h"

#include "base/asset_paths.h"
#include "base/log.h"
#include "features/common_widgets/svg_icon_shape.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#ifdef TAMORA_HAVE_QTSVG
#include <QSvgRenderer>
#endif

namespace tamora {

namespace {
QByteArray svgSource(const QString& name) {
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it;
    QFile file(assetPath(QStringLiteral("assets/icons/") + name + QStringLiteral(".svg")));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) {
        data = file.readAll();
    } else {
        logError(u"AppIcons", u"load", name + QStringLiteral(": ") + file.errorString());
    }
    // A failed read is stored too, as empty bytes: it is logged once and the file is not tried
    // again in this run.
    cache.insert(name, data);
    return data;
}
} // namespace

QPixmap AppIcons::pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    QByteArray svg = svgSource(name);
    // For example, size 24 at ratio 1.5 gives a pixmap 36 device pixels wide.
    const int device = qRound(size * devicePixelRatio);
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
#ifdef TAMORA_HAVE_QTSVG
    // The symbols carry no fill of their own; give the root element one.
    const QByteArray fill = QByteArray("<svg fill=\"") + color.name(QColor::HexRgb).toLatin1() + QByteArray("\" ");
    svg.replace("<svg ", fill);
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill colour was written without its alpha, so transparency is applied here.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
#else
    const std::optional<SvgIconShape> shape = parseSvgIcon(svg);
    if (shape) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        painter.setBrush(QColor(color.rgb()));
        paintSvgIcon(painter, *shape, QRectF(pixmap.rect()));
    } else if (!svg.isEmpty()) {
        logError(u"AppIcons", u"draw", name + QStringLiteral(": not a plain filled icon"));
    }
#endif
    // Set only after painting: the drawing above works in device pixels, and an earlier ratio
    // would scale the painter.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

const QPixmap& AppIcons::cachedPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + u':' + color.name(QColor::HexArgb) + u':' + QString::number(size) + u':' +
                        QString::number(devicePixelRatio);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, pixmap(name, color, size, devicePixelRatio));
    // The reference points into the hash, so use or copy it before the next call, whose insert may
    // move entries.
    return *it;
}

QIcon AppIcons::icon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

} // namespace tamora
