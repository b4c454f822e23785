#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

namespace tamora {

// Resumes the awaiting coroutine after `duration` (on the thread's event loop). Built on QCoro's
// header-only part only, as every wait of the app is: the Windows build carries QCoro's headers
// and no compiled QCoro library.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration);

} // namespace tamora
