#pragma once

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

namespace tamora {

class AppScope;

// The effects a special action draws inside the pet window: "mischief" scatters three fake file
// icons over 3 s, "eat_icon" shrinks one icon away over 2 s. Nothing is drawn otherwise. Each
// effect plays once from the start when it appears.
class InWindowOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMischiefMs = 3000;
    static constexpr int kEatMs = 2000;

    explicit InWindowOverlay(AppScope& scope, QWidget* parent = nullptr);

    QString effect() const { return m_effect; }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    AppScope& m_scope;
    QString m_effect;
    double m_progress = 0;
    QPixmap m_fileIcon;
    QVariantAnimation m_animation;
};

} // namespace tamora
