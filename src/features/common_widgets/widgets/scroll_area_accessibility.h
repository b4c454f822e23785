#pragma once

namespace tamora {

// Scroll areas as assistive technology sees them: the viewport, the scroll bars that are shown and
// the corner widget, as Qt presents them, but a child asked for by an index that is no longer
// there answers nothing. Qt 6.4's own interface reads past the end of its list then, and crashes
// the app: a screen reader counts the children, a scroll bar hides (a page got shorter), and the
// next child it asks for is gone. Call once, after the QApplication exists.
void installScrollAreaAccessibility();

} // namespace tamora
