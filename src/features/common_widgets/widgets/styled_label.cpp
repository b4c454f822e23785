/*
 * Creates a label and styles it through its own font and palette, with no style sheet.
 */
#include "features/common_widgets/widgets/styled_label.h"

namespace tamora {

QLabel* makeLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    // QLabel draws plain text in the WindowText role; the copied palette keeps the other roles.
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace tamora
