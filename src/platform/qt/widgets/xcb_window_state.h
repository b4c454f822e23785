#pragma once

#include <cstdint>

class QWidget;

namespace tamora {

// The X11 atom of `name` on the xcb `connection` (0 when the server does not answer).
std::uint32_t xcbAtom(void* connection, const char* name);

// The app's xcb connection and the X11 window of the top-level `window` as it is now (made if it
// has none yet); a null connection and 0 off X11.
struct XcbWindowHandle {
    void* connection = nullptr;
    std::uint32_t window = 0;
};
XcbWindowHandle xcbWindowOf(QWidget& window);

// Keeps a top-level widget's X11 window out of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR
// and _SKIP_PAGER), or lets it back in. Qt has no notion of it on X11: Qt::Tool only makes a
// utility window, which taskbars list. Nothing happens off X11.
void setXcbSkipTaskbar(QWidget& window, bool skip);

} // namespace tamora
