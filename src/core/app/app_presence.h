#pragma once

#include <Qt>

namespace tamora {

// The app is away from the user: hidden or suspended. A window that is shown but has lost the
// focus (the user pays on the phone, reads a browser beside it) is still looked at, so polling
// for what the user waits for goes on there; only an app that is away stops it.
inline bool isAppAway(Qt::ApplicationState state) {
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}

} // namespace tamora
