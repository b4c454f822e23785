/*
 * Keeps one flag, m_hidden, in step with the active fullscreen window, the app mode, the user's
 * own visibility choice and the setting. The constructor loads the setting and connects the three
 * sources to evaluate, which works out afresh whether the pet should be hidden and touches the
 * window only when that answer differs from m_hidden.
 */
#include "core/window/fullscreen_avoidance.h"

#include "base/errors.h"
#include "base/log.h"
#include "core/app/app_scope.h"
#include "platform/desktop_platform.h"
#include "platform/fullscreen_monitor.h"
#include "platform/preference_store.h"
#include "platform/window_service.h"

namespace tamora {

FullscreenAvoidance::FullscreenAvoidance(AppScope& scope, std::unique_ptr<FullscreenMonitor> monitor,
                                         PreferenceStore& prefs, QObject* parent)
    : QObject(parent), m_scope(scope), m_monitor(std::move(monitor)), m_prefs(prefs) {
    const std::optional<PrefValue> stored = m_prefs.get(DesktopPrefKeys::hideOnFullscreen);
    if (stored) {
        // Only an integer 0 or 1 is accepted; another type or number leaves m_enabled at its
        // default.
        const auto* flag = std::get_if<qint64>(&*stored);
        if (flag && (*flag == 0 || *flag == 1)) {
            m_enabled = *flag == 1;
        } else {
            logError(u"FullscreenAvoidance", u"load setting", QStringLiteral("unreadable stored value, using on"));
        }
    }
    connect(m_monitor.get(), &FullscreenMonitor::changed, this, &FullscreenAvoidance::evaluate);
    connect(&scope.appModeProvider(), &Notifier::changed, this, &FullscreenAvoidance::evaluate);
    connect(&scope.desktopPetVisibilityProvider(), &Notifier::changed, this, &FullscreenAvoidance::evaluate);
    // The signals report later changes only, so a window that is already fullscreen at start is
    // handled here.
    evaluate();
}

FullscreenAvoidance::~FullscreenAvoidance() = default;

bool FullscreenAvoidance::monitorSupported() const {
    return m_monitor->isSupported();
}

bool FullscreenAvoidance::setEnabled(bool enabled) {
    bool stored = true;
    if (!m_prefs.set(DesktopPrefKeys::hideOnFullscreen, qint64(enabled ? 1 : 0))) {
        logError(u"FullscreenAvoidance", u"save setting", m_prefs.lastError());
        stored = false;
    }
    if (m_enabled != enabled) {
        m_enabled = enabled;
        evaluate();
        // evaluate may already have emitted for the pet being hidden or shown; this one reports
        // the setting, so a single call can emit twice.
        Q_EMIT changed();
    }
    return stored;
}

void FullscreenAvoidance::keepShownForActiveWindow() {
    // With no fullscreen window this stores 0, which exempts nothing.
    m_keepShownFor = m_monitor->isSupported() ? m_monitor->fullscreenWindow() : 0;
    if (m_hidden) {
        // The caller shows the window itself.
        m_hidden = false;
        Q_EMIT changed();
    }
}

bool FullscreenAvoidance::coversPet() const {
    // A fullscreen window on another display leaves this one alone.
    const QRectF area = m_monitor->fullscreenBounds();
    // Without a usable rectangle there is nothing to compare, so the pet counts as covered, as it
    // does when reading the window's bounds throws.
    if (area.isEmpty()) return true;
    try {
        return area.intersects(windowService().bounds());
    } catch (const std::exception&) {
        return true;
    }
}

void FullscreenAvoidance::evaluate() {
    // With window 7 kept, the sequence 7, 0, 7 leaves the pet shown, because 0 does not clear the
    // exemption. The sequence 7, 9, 7 clears it at 9, so the second 7 hides the pet too.
    const quint64 fullscreen = m_monitor->isSupported() ? m_monitor->fullscreenWindow() : 0;
    // Kept for that window only (also while the pet itself has the focus): another fullscreen
    // window hides the pet again.
    if (fullscreen != 0 && fullscreen != m_keepShownFor) m_keepShownFor = 0;
    const bool petMode = m_scope.appModeProvider().state() == AppMode::pet;
    const bool userVisible = m_scope.desktopPetVisibilityProvider().state();
    const bool hide = petMode && m_enabled && fullscreen != 0 && fullscreen != m_keepShownFor && coversPet();
    if (hide && !m_hidden) {
        try {
            // A pet the user hid (or a window not shown yet) stays as it is.
            if (!userVisible || !windowService().isVisible()) return;
            windowService().hide();
            // Set only after hide() returned: if it throws, the flag stays false and the next
            // evaluate tries again.
            m_hidden = true;
            Q_EMIT changed();
        } catch (const std::exception& e) {
            logError(u"FullscreenAvoidance", u"hide pet", errorText(e));
        }
    } else if (!hide && m_hidden) {
        m_hidden = false;
        // Outside pet mode, or when the user has hidden the pet meanwhile, only the flag is
        // cleared and the window is left alone.
        if (petMode && userVisible) {
            try {
                // The window service keeps it where it stood.
                windowService().show();
            } catch (const std::exception& e) {
                logError(u"FullscreenAvoidance", u"show pet", errorText(e));
            }
        }
        Q_EMIT changed();
    }
}

} // namespace tamora
