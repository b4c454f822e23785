#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tamora {

// Which of Qt's display back ends the app starts on, and why.
struct DisplayServerChoice {
    // The value to give QT_QPA_PLATFORM; empty leaves the choice to Qt.
    QByteArray platform;
    QString reason;
};

// A Wayland session starts the pet on X (XWayland) whenever an X display can be opened: only
// there can it place itself, stay above other windows, keep off the task list and let clicks on
// its transparent pixels through. Native Wayland is taken only when X cannot be opened, and a
// QT_QPA_PLATFORM the user set always wins. `env` reads a variable ("" when unset);
// `xReachable` tries to open the named X display.
DisplayServerChoice chooseDisplayServer(const std::function<QByteArray(const char*)>& env,
                                        const std::function<bool(const QByteArray&)>& xReachable);

// Opens and closes a connection to the X display; false when it cannot be opened (or this build
// has no X support).
bool canOpenX11Display(const QByteArray& display);

// chooseDisplayServer over the process environment, applied to it. Called before QApplication.
DisplayServerChoice applyDisplayServerChoice();

} // namespace tamora
