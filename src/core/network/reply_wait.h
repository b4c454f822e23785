#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkReply;

namespace tamora {

// True once `reply` has finished (at once when it already has), false when `timeout` passed
// first; the reply is left running then. Only QCoro's header-only part is used (see sleepFor).
QCoro::Task<bool> waitForFinished(QNetworkReply& reply, std::chrono::milliseconds timeout);

} // namespace tamora
