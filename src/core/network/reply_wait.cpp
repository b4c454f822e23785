/*
 * Suspends a coroutine until a network reply finishes or a timeout passes, and tells the caller
 * which came first.
 */
#include "core/network/reply_wait.h"

#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

namespace tamora {

QCoro::Task<bool> waitForFinished(QNetworkReply& reply, std::chrono::milliseconds timeout) {
    if (reply.isFinished()) co_return true;
    // An empty result means the timeout won.
    const auto finished = co_await qCoro(&reply, &QNetworkReply::finished, timeout);
    co_return finished.has_value();
}

} // namespace tamora
