#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tamora {

// Material Symbols Rounded icons shipped in assets/icons, tinted at run time.
class AppIcons final {
public:
    // `name` is the file name without ".svg" ("pets", "person-fill").
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(const QString& name, const QColor& color, int size = 24);
    // The same pixmap, rendered once per name, colour, size and pixel ratio: for views that paint
    // an icon in every row.
    static const QPixmap& cachedPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio);
};

} // namespace tamora
