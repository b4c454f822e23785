#pragma once

class QWidget;

namespace tamora {

// Keeps a top-level widget's X11 window out of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR
// and _SKIP_PAGER), or lets it back in. Qt has no notion of it on X11: Qt::Tool only makes a
// utility window, which taskbars list. Nothing happens off X11.
void setXcbSkipTaskbar(QWidget& window, bool skip);

} // namespace tamora
