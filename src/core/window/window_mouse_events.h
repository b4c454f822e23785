#pragma once

namespace tamora {

// Makes the whole window let the mouse through (true) or take it again (false): first through
// the native host's "tamora/window_mouse_events" channel, and when that does not answer true,
// through the window service. A native platform error is logged before falling back; a host
// without the channel falls back silently; any other error reaches the caller.
void setWindowIgnoreMouseEvents(bool ignore);

// Asks the native host ("tamora/window_frame") to give the window its normal frame back. A
// host without the channel is ignored; a platform error is logged; other errors reach the caller.
void restoreNormalFrame();

} // namespace tamora
