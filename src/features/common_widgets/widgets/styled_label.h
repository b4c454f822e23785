#pragma once

#include <QColor>
#include <QLabel>

namespace tamora {

// A label with its own pixel size, weight and text colour (the main window's headings and hints).
QLabel* makeLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent);

} // namespace tamora
