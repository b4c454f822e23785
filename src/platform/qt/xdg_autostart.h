#pragma once

#include "platform/autostart.h"

#include <QString>

namespace tamora {

// The XDG autostart entry "$XDG_CONFIG_HOME/autostart/tamora.desktop": desktop sessions start
// every entry found there when the user logs in.
class XdgAutostart final : public Autostart {
public:
    // `executable` is what the entry starts (this program by default).
    explicit XdgAutostart(QString executable = {});

    static QString entryPath();

    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

    // The entry's text for `executable`.
    static QByteArray entryText(const QString& executable);

private:
    QString m_executable;
};

} // namespace tamora
