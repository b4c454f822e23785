#pragma once

#include "platform/autostart.h"

#include <QString>

namespace tamora {

// Windows: the value "Tamora" under HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run,
// which the shell starts at log-in. The switch Windows shows in its start-up apps settings (and
// Task Manager) is the value of the same name under Explorer\StartupApproved\Run: an odd first
// byte means the user turned the entry off there, so it does not count as on.
class RunKeyAutostart final : public Autostart {
public:
    // `executable` is what the entry starts (this program by default); the keys are paths below
    // HKEY_CURRENT_USER (tests use keys of their own).
    explicit RunKeyAutostart(QString executable = {}, QString runKey = defaultRunKey(),
                             QString approvedKey = defaultApprovedKey());

    static QString defaultRunKey();
    static QString defaultApprovedKey();
    // The value's text: the program's native path in quotes.
    static QString commandLine(const QString& executable);

    bool isEnabled() const override;
    // Turning it on also clears a "turned off" mark left in StartupApproved: the user asked for
    // it here, after all.
    void setEnabled(bool enabled) override;

private:
    QString m_executable;
    QString m_runKey;
    QString m_approvedKey;
};

} // namespace tamora
