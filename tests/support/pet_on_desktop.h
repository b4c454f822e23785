#pragma once

#include "platform/platform_services.h"
#include "support/temp_prefs.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tamora {
class AppScope;
class DesktopPetShell;
class TamoraApp;
class WindowController;
} // namespace tamora

namespace tamora::test {

// A still pet picture: an opaque disc (radius 0.4 × side) in a transparent square of `side` px,
// saved as idle.png in `dir`. Returns its path.
QString writePetDisc(const QString& dir, int side = 150);

// The real app in pet mode in the real root window, over temporary preferences (installed as the
// app's preference store too) and a window controller of its own, with a stored pet whose clips
// are a disc. start() shows it, so a test may store what it needs first.
class PetOnDesktop final {
public:
    struct Options {
        // The pet has a walk clip too (pets without one sleep instead of walking).
        bool canWalk = false;
        int scale = 100;
        // The side of the disc picture (clips from the cloud come larger than the pet is drawn).
        int pictureSide = 150;
    };
    PetOnDesktop();
    explicit PetOnDesktop(Options options);
    ~PetOnDesktop();
    PetOnDesktop(const PetOnDesktop&) = delete;
    PetOnDesktop& operator=(const PetOnDesktop&) = delete;

    // Shows the app; true once its window is shown and exposed.
    bool start();
    TamoraApp& app() const { return *m_app; }
    AppScope& scope() const { return *m_scope; }
    DesktopPetShell* shell() const;
    TempPrefs& prefs() { return m_prefs; }
    WindowController& controller() { return *m_controller; }
    // The window's X11 id (after start()).
    std::uint32_t windowId() const;

private:
    Options m_options;
    QTemporaryDir m_dir;
    TempPrefs m_prefs;
    std::unique_ptr<WindowController> m_controller;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<TamoraApp> m_app;
    PlatformServices m_saved;
};

} // namespace tamora::test
