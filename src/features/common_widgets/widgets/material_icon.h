#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tamora {

// A shipped Material Symbols icon ("assets/icons/<name>.svg") drawn in `color` at `size`
// logical pixels. Pictures are cached, so views may ask on every paint. A null pixmap when the
// icon is missing.
QPixmap materialIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon materialQIcon(const QString& name, const QColor& color, int size);

} // namespace tamora
