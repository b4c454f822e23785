#pragma once

#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

namespace tamora {

class AppScope;
class PanelPresenceEffect;

// The pet's status panel: name, mood, companion days and today's interactions, the three stats
// with animated bars, and a dock with one button per action the pet can do now (its own clip
// exists and its level allows it). A button changes stats and growth, starts the action's clip
// and closes the panel. The panel is always built; `open` fades and slides it in or out, and
// while closed it takes neither the mouse nor the keyboard.
class InteractionHud final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 300;
    static constexpr double kPanelRadius = 18;
    static constexpr int kFadeMs = 170;
    static constexpr int kSlideMs = 220;
    // The closed panel is drawn at this scale and grows to full size as it opens.
    static constexpr double kClosedScale = 0.95;
    // Hovering a dock button shows its tooltip after this long.
    static constexpr int kTooltipDelayMs = 420;

    explicit InteractionHud(AppScope& scope, QWidget* parent = nullptr);

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // The panel proper ("hud_panel"), bottom-centred in this widget; the pointer over it keeps
    // the panel open.
    QWidget* panel() const { return m_panel; }
    // The panel's rounded outline inside this widget, where it stands when fully open.
    QPainterPath panelOutline() const;
    // How the panel is drawn right now: its opacity and its scale about its centre.
    double panelOpacity() const;
    double panelScale() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The close button, the Escape key or an action button asked the panel to close.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyPresence(double value);

    AppScope& m_scope;
    QWidget* m_panel;
    bool m_open = false;
    double m_presence = 0;
    QVariantAnimation m_animation;
    PanelPresenceEffect* m_effect;
};

} // namespace tamora
