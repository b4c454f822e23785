#pragma once

#include <QFrame>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

#include <vector>

class QSlider;
class QLabel;
class QVBoxLayout;

namespace tamora {

// One row of the pet's right-click menu, as the view draws it.
struct PetContextMenuItem {
    enum class Kind { header, action, separator, scale };
    Kind kind = Kind::action;
    // The app menu action's key ("plaza", "pet_library" …); empty for the header.
    QString actionKey;
    QString label;
    bool disabled = false;
    int scalePercent = 100;
};

// The pet's right-click menu: the app menu's rows and a pet-size row that unfolds a slider.
// Choosing an action reports it and asks to close; the owner closes the menu.
class PetContextMenu final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 220;
    static constexpr double kCornerRadius = 17;
    static constexpr int kSliderBoxWidth = 196;
    static constexpr int kSliderAnimationMs = 160;

    explicit PetContextMenu(QWidget* parent = nullptr);

    void setItems(const std::vector<PetContextMenuItem>& items);
    // Shows the scale in the size row (and moves the slider) without reporting it back.
    void setScalePercent(int percent);
    void setSliderExpanded(bool expanded);
    bool sliderExpanded() const { return m_sliderExpanded; }
    // Gives the keyboard focus to the "我的宠物" row.
    void focusFirstAction();
    // The rounded body as drawn (without its soft shadow), in this widget.
    QPainterPath bodyOutline() const;

Q_SIGNALS:
    void actionChosen(const QString& actionKey);
    void scaleChosen(int percent);
    void sliderExpandedChanged(bool expanded);
    // Escape, or an action was chosen.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QWidget* makeScaleRow();

    std::vector<PetContextMenuItem> m_items;
    int m_scalePercent = 100;
    bool m_sliderExpanded = false;
    QVBoxLayout* m_layout;
    QPointer<QLabel> m_scaleChip;
    QPointer<QLabel> m_scaleArrow;
    QPointer<QSlider> m_slider;
    QPointer<QLabel> m_sliderLabel;
    QPointer<QWidget> m_sliderBox;
    QVariantAnimation m_sliderAnimation;
};

} // namespace tamora
