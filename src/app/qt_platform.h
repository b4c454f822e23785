#pragma once

#include "platform/desktop_platform.h"
#include "platform/platform_services.h"

#include <memory>

namespace tamora {

class JsonFilePreferenceStore;
class QtScreenService;

// The composition root's choice of platform: the Qt implementation of every platform interface
// (preference file, keychain, tray, screens, autostart entry, fullscreen watch, the window
// service and its native channels),
// installed for the process while this object lives. Made once in main, after QApplication and
// the application name exist (the preference file's folder depends on the name).
class QtPlatform final {
public:
    QtPlatform();
    ~QtPlatform();
    QtPlatform(const QtPlatform&) = delete;
    QtPlatform& operator=(const QtPlatform&) = delete;

private:
    std::unique_ptr<JsonFilePreferenceStore> m_preferences;
    std::unique_ptr<QtScreenService> m_screens;
    PlatformServices m_previousServices;
    ScreenService* m_previousScreens = nullptr;
};

} // namespace tamora
