/*
 * Carries a light or dark switch from the platform to the screen. An application-wide event filter
 * notices ThemeChange and queues one check, which compares the setting read through the supplied
 * callback with the theme in use. If they differ, the cross-fade pictures the window, has the new
 * theme installed beneath, then paints that picture with opacity falling from 1 to 0.
 */
#include "app/widgets/theme_transition.h"

#include "app/widgets/theme_installer.h"

#include <QApplication>
#include <QEasingCurve>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace tamora {

ThemeCrossFade::ThemeCrossFade(QWidget& window, QPixmap before) : QWidget(&window), m_before(std::move(before)) {
    setObjectName(QStringLiteral("theme_cross_fade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window.rect());
    window.installEventFilter(this);
    m_animation.setDuration(kDurationMs);
    // Halfway through, at 100 of 200 ms, the curve gives 0.5, so both looks mix equally.
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    m_animation.setStartValue(1.0);
    m_animation.setEndValue(0.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toDouble();
        update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
}

ThemeCrossFade* ThemeCrossFade::run(QWidget& window, const std::function<void()>& restyle) {
    if (!window.isVisible() || window.size().isEmpty()) {
        restyle();
        return nullptr;
    }
    // A change during a fade starts from what is on screen now.
    for (ThemeCrossFade* running : window.findChildren<ThemeCrossFade*>(Qt::FindDirectChildrenOnly)) {
        running->m_animation.stop();
        running->hide();
        running->deleteLater();
    }
    // The picture must be taken before restyle runs, or it would already hold the new colours.
    auto* fade = new ThemeCrossFade(window, window.grab());
    restyle();
    fade->show();
    fade->raise();
    fade->m_animation.start();
    return fade;
}

void ThemeCrossFade::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.drawPixmap(QPointF(0, 0), m_before);
}

bool ThemeCrossFade::eventFilter(QObject* watched, QEvent* event) {
    // The window changed size (a mode switch): the old picture no longer fits, end the fade.
    if (watched == parent() && event->type() == QEvent::Resize) {
        // stop() does not emit finished, so the hiding and deletion done in that handler are
        // repeated here.
        m_animation.stop();
        hide();
        deleteLater();
    }
    return false;
}

SystemThemeFollower::SystemThemeFollower(QWidget& window, std::function<ThemeBrightness()> readSystem,
                                         std::function<void()> restyle, QObject* parent)
    : QObject(parent), m_window(window), m_readSystem(std::move(readSystem)), m_restyle(std::move(restyle)) {
    qApp->installEventFilter(this);
}

SystemThemeFollower::~SystemThemeFollower() {
    qApp->removeEventFilter(this);
}

void SystemThemeFollower::check() {
    // Cleared first, so a ThemeChange arriving while the new theme goes in can queue another
    // check; that one returns early if the brightness already matches.
    m_checkQueued = false;
    const ThemeBrightness now = m_readSystem();
    if (now == AppTheme::current().brightness) return;
    const ThemeData next = now == ThemeBrightness::dark ? AppTheme::dark() : AppTheme::light();
    // run calls the lambda before it returns, with or without a fade, so the local next may be
    // captured by reference.
    ThemeCrossFade::run(m_window, [this, &next] {
        installTheme(next);
        if (m_restyle) m_restyle();
    });
}

bool SystemThemeFollower::eventFilter(QObject*, QEvent* event) {
    // The platform sends the change to every window: read the setting once, after they all had it.
    if (event->type() == QEvent::ThemeChange && !m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &SystemThemeFollower::check);
    }
    return false;
}

} // namespace tamora
