#pragma once

#include <QColor>
#include <QLabel>

namespace tamora {

// A label that shows its text exactly as given. QLabel on its own reads text that looks like HTML
// as HTML: a pet named "<h1>…" would become a heading and "<img src='file:…'>" would load a local
// file. Names, descriptions and messages from the server or the user are shown through this.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr);
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
};

// A plain label with its own pixel size, weight and text colour (the main window's headings and
// hints).
QLabel* makeLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent);

// Shows `text` as `widget`'s tooltip, literally (Qt reads tooltips that look like HTML as HTML).
// The widget's own toolTip() stays empty, so assistive technology does not read the escaped form;
// an empty text shows no tooltip.
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace tamora
