#pragma once

#include <QLineEdit>
#include <QVariantAnimation>

namespace tamora {

// The main window's text field: filled and rounded, with a label that rests inside the empty field
// and floats up to its top edge (smaller, in the primary colour while focused) as soon as the field
// has focus or text. The hint shows only while the label is up and the field is empty. The label
// is the field's accessible name, so a screen reader announces what the field is for.
class FloatingLabelField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(double labelProgress READ labelProgress)
public:
    static constexpr int kHeight = 60;
    static constexpr int kLabelMs = 150;
    static constexpr int kRestingLabelPx = 15;
    static constexpr int kFloatingLabelPx = 12;

    explicit FloatingLabelField(const QString& label, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    void setHint(const QString& hint);
    QString hint() const { return m_hint; }

    // Whether the label sits at the top edge (focused or filled), and where it is on its way there
    // (0 resting … 1 floating).
    bool labelFloats() const;
    double labelProgress() const { return m_progress; }
    // Where the label is drawn now, in this widget's coordinates.
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLabel(bool animate);
    double labelLeft() const;

    QString m_label;
    QString m_hint;
    double m_progress = 0;
    QVariantAnimation m_animation;
};

} // namespace tamora
