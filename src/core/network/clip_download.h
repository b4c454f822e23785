#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

namespace tamora {

// A path piece made safe for a file name: every character outside A-Z, a-z, 0-9, ".", "_", "-"
// becomes "_"; an empty piece, or one made only of dots ("." or ".."), becomes "unknown" so that
// it can never name the folder itself or its parent.
QString safePathPiece(const QString& text);

// The last part of a name split at "\\" or "/"; `fallback` when there is none.
QString lastNamePart(const QString& name, const QString& fallback);

// True for addresses the app may send to or fetch from: HTTPS, or plain HTTP to a loopback host
// (the same rule as the cloud address).
bool isAllowedRemoteAddress(const QString& url);

// How one streamed GET ended.
struct StreamedDownload {
    enum class Outcome { ok, refusedAddress, timedOut, transportFailed, badStatus };
    Outcome outcome = Outcome::ok;
    int httpStatus = 0;
    QString errorText; // the transport's error text
    qint64 bytesWritten = 0;
};

// GETs `url` and streams a 2xx body into `partPath` (truncated first) without holding it in
// memory. `headerTimeout` limits the wait for the response headers. A body whose length is not
// the one the server declared ends as `transportFailed`, however the transport reported it. Whatever the outcome, the
// caller decides whether to keep or delete the part file; on any outcome but `ok` it is deleted.
QCoro::Task<StreamedDownload> streamToFile(QNetworkAccessManager& network, QString url, QString partPath,
                                           std::chrono::milliseconds headerTimeout);

// Replaces `finalPath` by the finished part file. Returns false (and deletes the part file) when
// the rename fails.
bool commitPartFile(const QString& partPath, const QString& finalPath);

} // namespace tamora
