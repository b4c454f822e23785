#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tamora {

class AppScope;
class FullscreenMonitor;
class PreferenceStore;

namespace DesktopPrefKeys {
// 1 (the default) hides the pet while a fullscreen window is active; 0 keeps it on top.
inline const QString hideOnFullscreen = QStringLiteral("desktop_hide_on_fullscreen");
} // namespace DesktopPrefKeys

// Steps the pet aside for games and videos: while the active window is fullscreen (and covers
// the pet), the pet window is hidden, so its clips and timers stop; it comes back where it was
// when that window leaves or loses focus. This hiding lives only in the running app, apart
// from the user's own "hide": nothing of it is stored, and a pet the user hid stays hidden.
// Showing the pet while a fullscreen window is active keeps it shown for that window.
class FullscreenAvoidance final : public QObject {
    Q_OBJECT
public:
    FullscreenAvoidance(AppScope& scope, std::unique_ptr<FullscreenMonitor> monitor, PreferenceStore& prefs,
                        QObject* parent = nullptr);
    ~FullscreenAvoidance() override;

    // The stored choice (on unless stored off; an unreadable value counts as on).
    bool enabled() const { return m_enabled; }
    // Stores the choice; false (and one debug line) when the store refused, the choice then
    // holds for this run only.
    bool setEnabled(bool enabled);
    // The pet is hidden right now because of a fullscreen window.
    bool hidingPet() const { return m_hidden; }
    bool monitorSupported() const;

    // The user asked for the pet while a fullscreen window is active: it stays for that window.
    void keepShownForActiveWindow();

Q_SIGNALS:
    void changed();

private:
    void evaluate();
    bool coversPet() const;

    AppScope& m_scope;
    std::unique_ptr<FullscreenMonitor> m_monitor;
    PreferenceStore& m_prefs;
    bool m_enabled = true;
    bool m_hidden = false;
    quint64 m_keepShownFor = 0;
};

} // namespace tamora
