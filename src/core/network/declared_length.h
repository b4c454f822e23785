#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace tamora {

// The body length the server declared for `reply` (its Content-Length), or -1 when it declared
// none or sent the body encoded (Qt decodes it, so the declared length is not the length read).
// Qt 6.4 now and then reports a connection closed half-way through the body as a finished reply:
// a body whose length differs from this one is cut, not whole.
qint64 declaredBodyLength(const QNetworkReply& reply);

} // namespace tamora
