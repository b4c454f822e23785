#pragma once

#include "core/theme/app_theme.h"

#include <QObject>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace tamora {

// The window as it looked before a theme change, laid over it and faded out while the new look is
// already in place beneath: a cross-fade from one theme to the other. It takes no input and
// removes itself when done.
class ThemeCrossFade final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    // Grabs `window`, lays the picture over it, runs `restyle` (which puts the new look in place)
    // and starts the fade. Without a visible window it just runs `restyle`.
    static ThemeCrossFade* run(QWidget& window, const std::function<void()>& restyle);

    double opacity() const { return m_opacity; }
    int duration() const { return m_animation.duration(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeCrossFade(QWidget& window, QPixmap before);

    QPixmap m_before;
    double m_opacity = 1.0;
    QVariantAnimation m_animation;
};

// Follows the desktop's light or dark setting while the app runs: when the platform reports a
// theme change and the setting now differs from the theme in use, the other theme is installed
// and `window` cross-fades to it; `restyle` then gives the views their new colours.
class SystemThemeFollower final : public QObject {
    Q_OBJECT
public:
    SystemThemeFollower(QWidget& window, std::function<ThemeBrightness()> readSystem, std::function<void()> restyle,
                        QObject* parent = nullptr);
    ~SystemThemeFollower() override;

    // Re-reads the desktop's setting now.
    void check();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    std::function<ThemeBrightness()> m_readSystem;
    std::function<void()> m_restyle;
    bool m_checkQueued = false;
};

} // namespace tamora
