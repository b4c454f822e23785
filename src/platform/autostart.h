#pragma once

#include <QString>

namespace tamora {

// Whether the app starts with the user's desktop session (an XDG autostart entry on Linux; a
// Run key on Windows).
class Autostart {
public:
    virtual ~Autostart() = default;

    // What the session will really do at the next log-in, read from the system each time.
    virtual bool isEnabled() const = 0;
    // Writes or removes the entry; throws StateError when the system refuses.
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace tamora
