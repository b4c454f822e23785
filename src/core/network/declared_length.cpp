/*
 * Reads the body size a reply announces, giving -1 when it is absent, malformed or negative.
 */
#include "core/network/declared_length.h"

#include <QNetworkReply>

namespace tamora {

qint64 declaredBodyLength(const QNetworkReply& reply) {
    // With an encoding, the header counts encoded bytes, not the decoded size.
    if (!reply.rawHeader("Content-Encoding").isEmpty()) return -1;
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace tamora
