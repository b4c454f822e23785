/*
 * Keeps text from being read as markup in labels and tooltips. Labels are switched to plain text;
 * for tooltips, a filter object owned by the widget holds the raw text and escapes it when the tip
 * is requested.
 */
#include "features/common_widgets/widgets/styled_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace tamora {

PlainLabel::PlainLabel(QWidget* parent) : PlainLabel(QString(), parent) {}

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // The format is set before the text, so setText() has no HTML to detect.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QLabel* makeLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent) {
    auto* label = new PlainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

namespace {
// Answers the widget's tooltip events with its text escaped into a paragraph of rich text, which
// QToolTip then shows character for character.
class PlainToolTip final : public QObject {
public:
    explicit PlainToolTip(QWidget* widget) : QObject(widget) {
        widget->installEventFilter(this);
    }
    QString text;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), widget, widget->rect());
        }
        // Consuming the event keeps QWidget's own tooltip handling from running as well.
        return true;
    }
};
} // namespace

void setPlainToolTip(QWidget* widget, const QString& text) {
    PlainToolTip* tip = nullptr;
    for (QObject* child : widget->children()) {
        // PlainToolTip has no Q_OBJECT, so qobject_cast cannot tell it apart. A failed cast leaves
        // tip null, while a match lets a repeated call update the existing filter instead of
        // stacking another.
        if ((tip = dynamic_cast<PlainToolTip*>(child))) break;
    }
    if (!tip) tip = new PlainToolTip(widget);
    tip->text = text;
    widget->setToolTip(QString());
}

} // namespace tamora
