#pragma once

class QWidget;

namespace tamora {

class AppScope;

// Makes `window` the app's one native window: has the installed platform attach its window service
// and native channels to it (unless a window service is installed already, as in tests with
// fakes) and lets the window
// controller follow the scope's mode and pet scale.
void attachWindowController(QWidget& window, AppScope& scope);

// Start-up: prepares the still hidden window for its first personality and shows it. In pet
// mode the pet configuration (frameless, transparent, on top, off the taskbar, restored position)
// is applied before the window is first shown, so it never appears framed or opaque.
void prepareAndShowWindow(bool petMode, int scalePercent);

} // namespace tamora
